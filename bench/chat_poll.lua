-- wrk script: open chat widgets of many participants. Every request is the next participant's
-- 5-second poll (/chat/messages?since=<newest id>), every 13th instead his 60-second ping, each
-- with the cookie and the headers a browser's fetch sends. Each thread drives one connection
-- and paces it, so that all of them together send RATE requests per second.
-- Environment: COOKIES (file, one "name=value" per line), RATE, THREADS (wrk's -t), SINCE.
local ffi = require("ffi")
ffi.cdef [[
  typedef struct { long tv_sec; long tv_nsec; } kp_timespec;
  int clock_gettime(int clock, kp_timespec* out);
]]
local ts = ffi.new("kp_timespec")
local function now_ms()
  ffi.C.clock_gettime(1, ts) -- CLOCK_MONOTONIC
  return tonumber(ts.tv_sec) * 1000 + tonumber(ts.tv_nsec) / 1e6
end

local count = 0
function setup(thread)
  count = count + 1
  thread:set("tid", count)
end

function init(args)
  cookies = {}
  for line in io.lines(os.getenv("COOKIES")) do cookies[#cookies + 1] = line end
  local threads = tonumber(os.getenv("THREADS"))
  period = threads * 1000 / tonumber(os.getenv("RATE"))
  since = os.getenv("SINCE") or "0"
  threads_total = threads
  turn = tid - 1 - threads -- the threads take turns, so every cookie comes round once per #cookies
  next_at = now_ms() + (tid - 1) * period / threads
end

function delay()
  next_at = next_at + period
  local wait = next_at - now_ms()
  if wait < 0 then
    next_at = now_ms() -- fell behind: do not burst to catch up
    return 0
  end
  return wait
end

function request()
  turn = turn + threads_total
  local cookie = cookies[turn % #cookies + 1]
  local headers = {
    ["Cookie"] = cookie,
    ["Accept"] = "application/json",
    ["Accept-Encoding"] = "gzip, deflate, br",
    ["Accept-Language"] = "nl-NL,nl;q=0.9",
    ["Sec-Fetch-Site"] = "same-origin",
    ["Sec-Fetch-Mode"] = "cors",
    ["Sec-Fetch-Dest"] = "empty",
    ["User-Agent"] = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
  }
  if turn % 13 == 0 then
    return wrk.format("POST", "/chat/ping", headers, "")
  end
  return wrk.format("GET", "/chat/messages?since=" .. since, headers)
end
