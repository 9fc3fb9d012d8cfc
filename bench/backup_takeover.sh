#!/usr/bin/env bash
# Kill-the-sender trials: two real instances in network namespaces send a show of cues to an independent OSC
# receiver (oscdump); the sending machine is killed with SIGKILL at a random moment of the show (timed from
# the first cue the receiver sees, so every kill lands mid-show). Prints, over all trials, the cues lost, the
# cues doubled and the time from the kill to the first cue the survivor sent (median and worst): the first
# that arrived more than 20 ms after the kill, since the killed sender's last datagram may still be on the
# wire just after it. Goal: none lost, none doubled, worst under 0.5 s. Needs root (network namespaces).
# Usage: bench/backup_takeover.sh [TRIALS]   (KSRN_BIN defaults to build/kestrune)
set -euo pipefail
export KSRN_BIN=${KSRN_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/kestrune}
export TRIALS=${TRIALS:-${1:-20}}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/tests/integration/backup-lib.sh"

ns_new r 10.77.0.10
spawn_in r oscdump -L 9000 >"$WORK/cues.osc" 2>&1
CLEANUP_PIDS+=("$!")
ns_new a 10.77.0.1
ns_new b 10.77.0.2
COUNT=60  # one cue every 2 frames from frame 60: 2 s to 6 s after the start
SCHEDULE=$(show_schedule 10.77.0.10 9000 60 2 $COUNT)
LOST=0 DOUBLED=0 TIMES=()
for trial in $(seq 1 "$TRIALS"); do
  : >"$WORK/cues.osc"
  for n in a b; do rm -rf "${WORK:?}/$n"; host_start $n; done
  enable a 1
  enable b 2
  wait_for "peers" 10 has_peers b 1
  run_show a b
  wait_for "the first cue" 10 grep -q /cue/ "$WORK/cues.osc"
  sleep "$(python3 -c 'import random; print(0.3 + random.random() * 3.3)')"  # the show lasts 3.9 s from there
  KILLED=$(date +%s.%N)
  kill -9 "${HOST_PID[a]}"
  sleep 3
  kill -9 "${HOST_PID[b]}"
  REPORT=$(cue_report "$KILLED" 0.02)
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
python3 - "$LOST" "$DOUBLED" "${TIMES[@]}" <<'PY'
import statistics, sys
lost, doubled, times = int(sys.argv[1]), int(sys.argv[2]), sorted(float(t) for t in sys.argv[3:])
print("cues lost: %d" % lost)
print("cues doubled: %d" % doubled)
if times:
    print("kill to the survivor's first cue: median %.3f s, worst %.3f s (goal: worst under 0.500 s, ratio %.2f)"
          % (statistics.median(times), times[-1], times[-1] / 0.5))
PY
