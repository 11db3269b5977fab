// The day chooser works as a plain form; with a script, choosing a day opens it at once.
(function () {
  "use strict";
  var select = document.getElementById("dag");
  if (!select) return;
  var button = document.getElementById("day-show");
  if (button) button.hidden = true;
  select.addEventListener("change", function () { select.form.submit(); });
})();
