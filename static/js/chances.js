// The server works the chances out in the background after a change. While a part of the page
// says newer figures are on their way (data-chances-pending), the page is fetched again every few
// seconds and its chance parts ([data-chances], by id) swapped in place, until none is pending or
// after about a minute; the rest of the page stays as it is.
(function () {
  'use strict';
  if (window.kpChancesPolling) return;  // the card and the page may each bring this script
  window.kpChancesPolling = true;
  var INTERVAL_MS = 2000;
  var TRIES = 30;
  var tries = 0;

  function pending() {
    return document.querySelector('[data-chances-pending]') !== null;
  }

  // The outermost chance parts: an inner one goes along with the part around it.
  function parts(root) {
    return Array.prototype.filter.call(root.querySelectorAll('[data-chances][id]'), function (el) {
      return !el.parentElement || !el.parentElement.closest('[data-chances]');
    });
  }

  function poll() {
    tries += 1;
    fetch(location.href, { cache: 'no-store', credentials: 'same-origin' })
      .then(function (res) {
        if (!res.ok) throw new Error('status ' + res.status);
        return res.text();
      })
      .then(function (html) {
        var fresh = new DOMParser().parseFromString(html, 'text/html');
        parts(document).forEach(function (el) {
          var next = fresh.getElementById(el.id);
          if (next) el.replaceWith(document.importNode(next, true));
        });
      })
      .catch(function () {})
      .then(function () {
        if (pending() && tries < TRIES) setTimeout(poll, INTERVAL_MS);
      });
  }

  if (pending()) setTimeout(poll, INTERVAL_MS);
})();
