#!/usr/bin/env bash
# A whole show through the replay tool: 10,000 clips, 1,000 holds and 1,000 ramps, every frame of 2 hours at
# 25 fps as LTC input, nothing sent. Prints the tool's time, its steps per second and what it fired; the
# engine's own figures (goal: under 2 s, no step over 1 ms) come from bench_cue_engine_bench.
set -eu
cd "$(dirname "$0")/.."
BIN=build/ksrn_replay
[ -x "$BIN" ] || { echo "cue_replay: $BIN not built"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
msg = lambda a: {"host": "127.0.0.1", "port": 7000, "address": a}
clips = [{"id": f"c{i}", "frame": i * 18, "dur": 1 + i % 50, "msgs": [msg("/c")]} for i in range(10000)]
holds = [{"id": f"h{i}", "frame": i * 180, "dur": 90, "down": [msg("/d")], "up": [msg("/u")]} for i in range(1000)]
ramps = [{"id": f"r{i}", "frame": i * 180 + 7, "dur": 100, "address": "/p",
          "targets": [{"host": "127.0.0.1", "port": 7000}], "kf": [{"t": 0, "v": 0}, {"t": 1, "v": 1}]} for i in range(1000)]
json.dump({"mode": "ltc", "folders": [{"id": "F", "clips": clips, "holds": holds, "ramps": ramps}]},
          open(f"{work}/show.json", "w"))
with open(f"{work}/show.script", "w") as out:
    for f in range(2 * 3600 * 25):
        out.write(f"{f * 40} ltc pos={f}\n")
PY
start=$(date +%s.%N)
"$BIN" --no-send "$work/show.json" "$work/show.script" >"$work/out.jsonl"
end=$(date +%s.%N)
secs=$(echo "$end - $start" | bc -l)
msgs=$(grep -c '"address"' "$work/out.jsonl" || true)
reports=$(grep -c '"event"' "$work/out.jsonl" || true)
printf 'cue replay tool, 2 h show at 25 fps: %.2f s for 180000 steps (%.0f steps/s), %s messages, %s reports\n' \
  "$secs" "$(echo "180000 / $secs" | bc -l)" "$msgs" "$reports"
