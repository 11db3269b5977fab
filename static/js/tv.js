// The wall screen loads itself anew every minute and swaps its board in place, so the screen never
// goes blank between loads. When a load fails, the last board stays and a note says since when.
(function () {
  'use strict';
  var REFRESH_MS = 60 * 1000;
  var status = document.getElementById('tv-status');
  var shownAt = new Date();

  function clock(d) {
    return ('0' + d.getHours()).slice(-2) + ':' + ('0' + d.getMinutes()).slice(-2);
  }

  function refresh() {
    fetch(location.pathname, { cache: 'no-store', credentials: 'same-origin' })
      .then(function (res) {
        if (!res.ok) throw new Error('status ' + res.status);
        return res.text();
      })
      .then(function (html) {
        var fresh = new DOMParser().parseFromString(html, 'text/html').getElementById('tv-board');
        if (!fresh) throw new Error('geen bord in het antwoord');
        document.getElementById('tv-board').replaceWith(document.importNode(fresh, true));
        shownAt = new Date();
        status.hidden = true;
      })
      .catch(function () {
        status.textContent = '⚠ Geen verbinding met de server — stand van ' + clock(shownAt);
        status.hidden = false;
      });
  }

  setInterval(refresh, REFRESH_MS);
})();
