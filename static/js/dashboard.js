// The head-to-head drop-down: choosing another participant loads the comparison with them.
//   <select data-compare="/dashboard?pid=" data-anchor="#h2h"> with participant ids as values
(function () {
  'use strict';
  document.querySelectorAll('select[data-compare]').forEach((select) => {
    select.addEventListener('change', () => {
      window.location.href = select.dataset.compare + encodeURIComponent(select.value) + (select.dataset.anchor || '');
    });
  });
})();
