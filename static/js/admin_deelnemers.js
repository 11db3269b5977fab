// Asks before an action on the participants page: a link or submit button with data-confirm
// goes ahead only when the administrator agrees. The question is read from the attribute, so
// names in it never become code.
'use strict';
document.addEventListener('click', (event) => {
  const el = event.target.closest('[data-confirm]');
  if (el && !window.confirm(el.dataset.confirm)) event.preventDefault();
});
