// Countdown to the first kick-off (11 June 2026 21:00, browser time); absent after it.
(function () {
  "use strict";
  var ids = ["cd-d", "cd-h", "cd-m", "cd-s"];
  var els = ids.map(function (id) { return document.getElementById(id); });
  if (els.some(function (el) { return !el; })) return;
  var target = new Date(2026, 5, 11, 21, 0, 0).getTime();
  var pad = function (n) { return (n < 10 ? "0" : "") + n; };
  var timer = null;
  function tick() {
    var diff = target - Date.now();
    if (diff <= 0) {
      els.forEach(function (el) { el.textContent = "00"; });
      if (timer) clearInterval(timer);
      return;
    }
    var s = Math.floor(diff / 1000);
    els[0].textContent = String(Math.floor(s / 86400));
    els[1].textContent = pad(Math.floor(s % 86400 / 3600));
    els[2].textContent = pad(Math.floor(s % 3600 / 60));
    els[3].textContent = pad(s % 60);
  }
  tick();
  timer = setInterval(tick, 1000);
})();
