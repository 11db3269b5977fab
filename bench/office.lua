-- wrk script: an office's browsers loading a page and what it needs, in turn on every connection.
local paths = {
  "/", "/static/vendor/bootstrap.min.css", "/static/vendor/bootstrap.bundle.min.js", "/static/js/home.js",
  "/voorspellingen/knockout", "/static/js/bracket.js", "/static/js/entry_shared.js", "/poulestanden",
}
local i = 0
function request()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
