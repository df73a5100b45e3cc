-- wrk script for bench/daemon_load.sh: the hook traffic of many agent sessions. Each session
-- sends a wait/start with a 2 KB prompt, every fourth one an agent/blocked, then a wait/end; every
-- session id is new. Needs ZOPLIN_TOKEN in the environment. Counts answers that are not
-- {"ok":true} and prints one summary line that the shell script reads.
local token = os.getenv("ZOPLIN_TOKEN")
local prompt = string.rep("p", 1990)
local threads = {}
local thread_id = 0

function setup(thread)
  thread_id = thread_id + 1
  thread:set("tid", thread_id)
  table.insert(threads, thread)
end

-- Globals, so that done() can read them from each thread.
step = 0
not_ok = 0
local headers = { ["x-zoplin-token"] = token, ["Content-Type"] = "application/json" }

-- Session n of this thread goes through start, (blocked,) end in turn.
local function next_request()
  local session = string.format("load-%d-%d", tid, math.floor(step / 3))
  local phase = step % 3
  step = step + 1
  if phase == 0 then
    return wrk.format("POST", "/wait/start?ppid=4242&source=claude_code", headers,
      '{"session_id":"' .. session .. '","cwd":"/home/me/proj","prompt":"' .. prompt .. '"}')
  elseif phase == 1 then
    if (math.floor(step / 3)) % 4 ~= 0 then return next_request() end
    return wrk.format("POST", "/agent/blocked", headers,
      '{"session_id":"' .. session .. '","message":"Claude needs your permission"}')
  end
  return wrk.format("POST", "/wait/end", headers,
    '{"session_id":"' .. session .. '","cwd":"/home/me/proj","stop_hook_active":false}')
end

function request()
  return next_request()
end

function response(status, _, body)
  if status ~= 200 or body ~= '{"ok":true}' then not_ok = not_ok + 1 end
end

function done(summary, latency, _)
  local bad = 0
  for _, t in ipairs(threads) do bad = bad + t:get("not_ok") end
  local e = summary.errors
  io.write(string.format(
    "RESULT p50_ms=%.2f p99_ms=%.2f max_ms=%.2f rps=%.0f requests=%d non2xx=%d not_ok=%d " ..
    "socket_errors=%d\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000,
    summary.requests / (summary.duration / 1e6), summary.requests, e.status, bad,
    e.connect + e.read + e.write + e.timeout))
end
