// Collapse toggles that carry a "show" and a "hide" label swap them as their section opens or closes.
(function () {
  "use strict";
  function swap(section, opening) {
    if (!section.id) return;
    document.querySelectorAll('[data-bs-toggle="collapse"][data-bs-target="#' + section.id + '"]').forEach(function (toggle) {
      var show = toggle.querySelector(".kp-label-show");
      var hide = toggle.querySelector(".kp-label-hide");
      if (!show || !hide) return;
      show.classList.toggle("d-none", opening);
      hide.classList.toggle("d-none", !opening);
    });
  }
  document.addEventListener("show.bs.collapse", function (e) { swap(e.target, true); });
  document.addEventListener("hide.bs.collapse", function (e) { swap(e.target, false); });
})();
