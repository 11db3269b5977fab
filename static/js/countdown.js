// Countdown to the first kick-off; the server writes its moment (epoch milliseconds) into
// data-target, so the figures are the same in every time zone. Absent after the kick-off.
(function () {
  "use strict";
  var ids = ["cd-d", "cd-h", "cd-m", "cd-s"];
  var els = ids.map(function (id) { return document.getElementById(id); });
  var box = document.getElementById("countdown");
  var target = box && box.dataset.target ? Number(box.dataset.target) : NaN;
  if (!Number.isFinite(target) || els.some(function (el) { return !el; })) return;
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
