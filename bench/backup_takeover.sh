#!/usr/bin/env bash
# Kill-the-sender trials: two real instances in network namespaces send a show of cues to an independent
# receiver (tests/fixtures/udp_recorder.py, stamping each datagram with the kernel's receive time); the sending
# machine is killed with SIGKILL at a random moment of the show (timed from the first cue the receiver sees, so
# every kill lands mid-show). Prints, over all trials, the cues lost, the cues doubled and the time from the kill
# to the first cue the survivor sent (median and worst): the first that arrived more than 20 ms after the kill,
# since the killed sender's last datagram may still be on the wire just after it. Goal: none lost, none doubled,
# worst under 0.5 s.
# Also, from a second recorder on the backup port beside the receiver (it gets the broadcast beats): for each
# cue that arrived before the kill, the time to the sender's first heartbeat that announces it. A beat that
# came before its cue, or long after it, is a window in which a kill loses or doubles the cue; a cue and its
# beat that leave in one system call show only the microseconds the kernel takes between them. And the longest
# silence between two heartbeats of the sending machine, with the scheduling class its "backup-net" thread got.
# With --load every core this script may use is kept busy by 2 busy loops per core during the trials.
# Needs root (network namespaces).
# Usage: bench/backup_takeover.sh [--load] [TRIALS]   (KSRN_BIN defaults to build/kestrune)
set -euo pipefail
export KSRN_BIN=${KSRN_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/kestrune}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/tests/integration/backup-lib.sh"  # runs this script again, with its arguments, in namespaces
. "$ROOT/tests/integration/load-lib.sh"
LOAD=0
if [ "${1:-}" = --load ]; then LOAD=1; shift; fi
TRIALS=${TRIALS:-${1:-20}}

ns_new r 10.77.0.10
spawn_in r python3 "$ROOT/tests/fixtures/udp_recorder.py" 9000 "$WORK/cues.raw"
spawn_in r python3 "$ROOT/tests/fixtures/udp_recorder.py" 40404 "$WORK/beats.raw"
ns_new a 10.77.0.1
ns_new b 10.77.0.2
COUNT=60  # one cue every 2 frames from frame 60: 2 s to 6 s after the start
SCHEDULE=$(show_schedule 10.77.0.10 9000 60 2 $COUNT)
LOST=0 DOUBLED=0 TIMES=()
[ "$LOAD" = 1 ] && load_start 2 $((TRIALS * 40 + 60))
for trial in $(seq 1 "$TRIALS"); do
  : >"$WORK/cues.raw"
  STARTED=$(date +%s.%N)
  for n in a b; do rm -rf "${WORK:?}/$n"; host_start $n; done
  enable a 1
  enable b 2
  wait_for "peers" 10 has_peers b 1
  run_show a b
  wait_for "the first cue" 10 grep -q ' 2f6375652f' "$WORK/cues.raw"
  CLASS=$(ps -L -o comm=,cls=,rtprio=,ni= -p "${HOST_PID[a]}" | awk '$1 == "backup-net" { print $2, $3, $4 }')
  ms=$((300 + RANDOM % 3000))  # the show lasts 3.9 s from there; no python here, it can take seconds to start
  sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
  KILLED=$(date +%s.%N)
  kill -9 "${HOST_PID[a]}"
  sleep 4.5  # the rest of the show on the survivor
  kill -9 "${HOST_PID[b]}"
  REPORT=$(cue_report "$KILLED" 0.02 "$WORK/cues.raw")
  python3 - "$WORK/cues.raw" "$WORK/beats.raw" "$STARTED" "$KILLED" >>"$WORK/announce.txt" 2>>"$WORK/gaps.txt" <<'PY'
import json, struct, sys
cues_path, beats_path, started, killed = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
beats, a_beats = [], []
for line in open(beats_path, errors="replace"):
    t, data = line.split()
    t = float(t)
    if t < started or t > killed:
        continue
    beat = json.loads(bytes.fromhex(data))
    if beat.get("n") != "a":
        continue
    a_beats.append(t)
    lf = dict((k, f) for k, f in beat.get("lf", []))
    if "10.77.0.10:9000" in lf:
        beats.append((t, lf["10.77.0.10:9000"]))
for line in open(cues_path, errors="replace"):
    t, data = line.replace("\0", "").split()  # the file is emptied between trials while the recorder writes on
    data = bytes.fromhex(data)
    if not data.startswith(b"/cue/") or float(t) >= killed:
        continue
    t, frame = float(t), 60 + 2 * struct.unpack(">i", data[-4:])[0]
    announced = [b for b, f in beats if f >= frame and b > t - 0.05]
    if announced:
        print("%.9f" % (announced[0] - t))
# Silences between the sender's beats once the show runs (its beats come 50 ms apart and at each cue).
for x, y in zip(a_beats, a_beats[1:]):
    print("%.6f" % (y - x), file=sys.stderr)
PY
  read -r lost doubled first < <(python3 -c "
r = '''$REPORT'''
import re
m = re.match(r'lost=\[(.*)\] doubled=\[(.*)\] first_after=(.*)', r)
n = lambda s: len([x for x in s.split(',') if x.strip()])
print(n(m.group(1)), n(m.group(2)), m.group(3))")
  echo "trial $trial: lost $lost, doubled $doubled, first cue of the survivor after the kill: $first s (backup-net: ${CLASS:-?})"
  LOST=$((LOST + lost))
  DOUBLED=$((DOUBLED + doubled))
  [ "$first" != none ] && TIMES+=("$first")
done
load_stop
echo "load: $([ "$LOAD" = 1 ] && echo "2 busy loops on each of $(nproc) cores" || echo none)"
python3 - "$WORK/announce.txt" "$WORK/gaps.txt" "$LOST" "$DOUBLED" "${TIMES[@]}" <<'PY'
import statistics, sys
lost, doubled, times = int(sys.argv[3]), int(sys.argv[4]), sorted(float(t) for t in sys.argv[5:])
waits = sorted(float(t) for t in open(sys.argv[1]))
gaps = sorted(float(t) for t in open(sys.argv[2]))
print("cues lost: %d" % lost)
print("cues doubled: %d" % doubled)
if times:
    print("kill to the survivor's first cue: median %.3f s, worst %.3f s (goal: worst under 0.500 s, ratio %.2f)"
          % (statistics.median(times), times[-1], times[-1] / 0.5))
if waits:
    first = [w for w in waits if w < 0]
    after = [w for w in waits if w >= 0]
    print("beat came first: %d of %d cues (by at most %.1f us)" % (len(first), len(waits), -min(first, default=0) * 1e6))
    if after:
        print("beat after cue, at the receiver: median %.1f us, 99th percentile %.1f us, worst %.1f us"
              % (statistics.median(after) * 1e6, after[int(len(after) * 0.99)] * 1e6, after[-1] * 1e6))
if gaps:
    print("silence between the sender's beats: median %.1f ms, 99th percentile %.1f ms, worst %.1f ms (peers give up at 400 ms)"
          % (statistics.median(gaps) * 1e3, gaps[int(len(gaps) * 0.99)] * 1e3, gaps[-1] * 1e3))
PY
