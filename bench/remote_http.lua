-- wrk script: the remote's two polled paths in turn, and a machine-readable summary line.
local paths = { "/clock", "/state?k=" .. (os.getenv("KSRN_REMOTE_KEY") or "") }
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", paths[n % 2 + 1])
end
-- A pause between a connection's requests turns the flat-out run into one at a chosen offered rate.
local pause = tonumber(os.getenv("KSRN_REMOTE_DELAY_MS") or "0")
if pause > 0 then
  delay = function() return pause end
end
done = function(summary, latency)
  io.write(string.format("WRK %d %d %.3f %.3f %d\n", summary.requests, summary.duration,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status + summary.errors.timeout))
end
