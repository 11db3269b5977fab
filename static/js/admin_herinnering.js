// The reminders page: asks before sending, ticks every row from the header box, adds and removes
// planned moments, and while a sending runs on the server asks for its state until it is done,
// then loads the page again to show the outcome.
'use strict';
document.addEventListener('click', (event) => {
  const confirmed = event.target.closest('[data-confirm]');
  if (confirmed && !window.confirm(confirmed.dataset.confirm)) {
    event.preventDefault();
    return;
  }
  const remove = event.target.closest('.kp-remove');
  if (remove) remove.closest('.kp-moment').remove();
});

document.getElementById('select-all').addEventListener('change', (event) => {
  for (const box of document.querySelectorAll('.kp-pid')) box.checked = event.target.checked;
});

document.getElementById('add-moment').addEventListener('click', () => {
  const row = document.getElementById('moment-template').content.firstElementChild.cloneNode(true);
  document.getElementById('moments').append(row);
  row.querySelector('input').focus();
});

(() => {
  const data = JSON.parse(document.getElementById('reminder-data').textContent);
  if (!data.busy) return;
  const poll = async () => {
    try {
      const r = await fetch('/admin/herinnering/status', { headers: { Accept: 'application/json' } });
      // Signed out (the answer is the login page) or refused: a reload shows why.
      if (!r.ok || !(r.headers.get('Content-Type') || '').includes('json')) return;
      if (!(await r.json()).busy) {
        window.location.reload();
        return;
      }
    } catch { /* the server may be restarting; ask again */ }
    setTimeout(poll, 1000);
  };
  setTimeout(poll, 700);
})();
