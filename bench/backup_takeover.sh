#!/usr/bin/env bash
# Kill-the-sender trials: two real instances in network namespaces send a show of cues to an independent OSC
# receiver (oscdump); the sending machine is killed with SIGKILL at a random moment of the show (timed from
# the first cue the receiver sees, so every kill lands mid-show). Prints, over all trials, the cues lost, the
# cues doubled and the time from the kill to the first cue the survivor sent (median and worst): the first
# that arrived more than 20 ms after the kill, since the killed sender's last datagram may still be on the
# wire just after it. Goal: none lost, none doubled, worst under 0.5 s. Also the time from each cue reaching the
# receiver to the sender's first heartbeat that announces it (a recorder on the backup port beside the
# receiver gets the broadcast beats): a kill inside that window leaves the survivor unaware of the cue, so it
# replays it. Needs root (network namespaces).
# Usage: bench/backup_takeover.sh [TRIALS]   (KSRN_BIN defaults to build/kestrune)
set -euo pipefail
export KSRN_BIN=${KSRN_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/kestrune}
export TRIALS=${TRIALS:-${1:-20}}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/tests/integration/backup-lib.sh"

ns_new r 10.77.0.10
spawn_in r oscdump -L 9000 >"$WORK/cues.osc" 2>&1
CLEANUP_PIDS+=("$!")
spawn_in r python3 "$ROOT/tests/fixtures/udp_recorder.py" 40404 "$WORK/beats.raw"
CLEANUP_PIDS+=("$!")
ns_new a 10.77.0.1
ns_new b 10.77.0.2
COUNT=60  # one cue every 2 frames from frame 60: 2 s to 6 s after the start
SCHEDULE=$(show_schedule 10.77.0.10 9000 60 2 $COUNT)
LOST=0 DOUBLED=0 TIMES=()
for trial in $(seq 1 "$TRIALS"); do
  : >"$WORK/cues.osc"
  STARTED=$(date +%s.%N)
  for n in a b; do rm -rf "${WORK:?}/$n"; host_start $n; done
  enable a 1
  enable b 2
  wait_for "peers" 10 has_peers b 1
  run_show a b
  wait_for "the first cue" 10 grep -q /cue/ "$WORK/cues.osc"
  ms=$((300 + RANDOM % 3000))  # the show lasts 3.9 s from there; no python here, it can take seconds to start
  sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
  KILLED=$(date +%s.%N)
  kill -9 "${HOST_PID[a]}"
  sleep 4.5  # the rest of the show on the survivor
  kill -9 "${HOST_PID[b]}"
  REPORT=$(cue_report "$KILLED" 0.02)
  python3 - "$WORK/cues.osc" "$WORK/beats.raw" "$STARTED" "$KILLED" >>"$WORK/announce.txt" <<'PY'
import json, sys
cues_path, beats_path, started, killed = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
beats = []
for line in open(beats_path, errors="replace"):
    t, data = line.split()
    if float(t) < started:
        continue
    lf = dict((k, f) for k, f in json.loads(bytes.fromhex(data)).get("lf", []))
    if "10.77.0.10:9000" in lf:
        beats.append((float(t), lf["10.77.0.10:9000"]))
for line in open(cues_path, errors="replace"):
    parts = line.replace("\0", "").split()
    if len(parts) < 4 or not parts[1].startswith("/cue/"):
        continue
    sec, frac = parts[0].split(".")
    t, frame = int(sec, 16) - 2208988800 + int(frac, 16) / 2**32, 60 + 2 * int(parts[3])
    if t < killed:
        announced = [b for b, f in beats if f >= frame and b > t - 0.05]
        if announced:
            print("%.6f" % (announced[0] - t))
PY
  read -r lost doubled first < <(python3 -c "
r = '''$REPORT'''
import re
m = re.match(r'lost=\[(.*)\] doubled=\[(.*)\] first_after=(.*)', r)
n = lambda s: len([x for x in s.split(',') if x.strip()])
print(n(m.group(1)), n(m.group(2)), m.group(3))")
  echo "trial $trial: lost $lost, doubled $doubled, first cue of the survivor after the kill: $first s"
  LOST=$((LOST + lost))
  DOUBLED=$((DOUBLED + doubled))
  [ "$first" != none ] && TIMES+=("$first")
done
python3 - "$WORK/announce.txt" "$LOST" "$DOUBLED" "${TIMES[@]}" <<'PY'
import statistics, sys
lost, doubled, times = int(sys.argv[2]), int(sys.argv[3]), sorted(float(t) for t in sys.argv[4:])
waits = sorted(float(t) for t in open(sys.argv[1]))
print("cues lost: %d" % lost)
print("cues doubled: %d" % doubled)
if times:
    print("kill to the survivor's first cue: median %.3f s, worst %.3f s (goal: worst under 0.500 s, ratio %.2f)"
          % (statistics.median(times), times[-1], times[-1] / 0.5))
if waits:
    print("cue at the receiver to the beat announcing it, over %d cues: median %.3f ms, 99th percentile %.3f ms, "
          "worst %.3f ms; the beat came first for %d cues (by at most %.3f ms)"
          % (len(waits), statistics.median(waits) * 1e3, waits[int(len(waits) * 0.99)] * 1e3, waits[-1] * 1e3,
             sum(1 for w in waits if w < 0), -waits[0] * 1e3 if waits[0] < 0 else 0))
PY
