// The sync page: asks before the reset, and while a run is under way on the server asks for its
// state until the report is there. Texts are set with textContent, so a report never becomes markup.
'use strict';
document.addEventListener('click', (event) => {
  const el = event.target.closest('[data-confirm]');
  if (el && !window.confirm(el.dataset.confirm)) event.preventDefault();
});

(() => {
  const data = JSON.parse(document.getElementById('sync-data').textContent);
  if (!data.busy) return;
  const busy = document.getElementById('sync-busy');
  const poll = async () => {
    try {
      const r = await fetch('/admin/sync/status', { headers: { Accept: 'application/json' } });
      // Signed out (the answer is the login page) or refused: a reload shows why.
      if (!r.ok || !(r.headers.get('Content-Type') || '').includes('json')) return;
      const s = await r.json();
      if (!s.busy) {
        document.getElementById('last-sync').textContent = s.last_sync;
        document.getElementById('last-sync-result').textContent = s.last_sync_result;
        busy.hidden = true;
        return;
      }
    } catch { /* the server may be restarting; ask again */ }
    setTimeout(poll, 1500);
  };
  setTimeout(poll, 1000);
})();
