#!/usr/bin/env bash
# Backup and takeover between real instances, each in a network namespace of its own on one bridge, with an
# independent OSC receiver (liblo's oscdump) in a further namespace as the shared target:
# - two machines: every cue arrives once; SIGKILL of the sender mid-show: the held cues arrive soon after,
#   each once, and "backup-takeover" names the lost machine; when it comes back the survivor sends its
#   empty resync bundles; quitting sends the goodbye beats;
# - three machines: every cue once while all run and after the main machine is killed.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/backup-lib.sh"
RECORDER="$HERE/../fixtures/udp_recorder.py"

ns_new r 10.77.0.10
spawn_in r oscdump -L 9000 >"$WORK/cues.osc" 2>&1
CLEANUP_PIDS+=("$!")
spawn_in r python3 "$RECORDER" 9001 "$WORK/marks.raw"
CLEANUP_PIDS+=("$!")

COUNT=90  # cues 0..89, one every 3 frames from frame 90: 3 s to 12 s after the start
SCHEDULE=$(python3 - <<PY
import json
s = json.loads('''$(show_schedule 10.77.0.10 9000 90 3 $COUNT)''')
s["schedule"]["folders"][0]["clips"].append({"id": "mark", "frame": 1, "dur": 1, "strict": False,
    "msgs": [{"host": "10.77.0.10", "port": 9001, "address": "/mark", "args": []}]})
print(json.dumps(s))
PY
)

# --- Two machines -------------------------------------------------------------------------------------
ns_new a 10.77.0.1
ns_new b 10.77.0.2
host_start a
host_start b
enable a 1
enable b 2
wait_for "a and b see each other" 10 has_peers a 1
wait_for "b sees a" 10 has_peers b 1
run_show a b
# About cue 35, halfway between two cues: a kill in the instant between a cue leaving and the heartbeat that
# announces it (well under a millisecond, measured by bench/backup_takeover.sh) doubles that cue, which no
# protocol avoids; this test checks the takeover itself.
sleep 6.55
KILLED=$(date +%s.%N)
kill -9 "${HOST_PID[a]}"
sleep 7  # the rest of the show on b
REPORT=$(cue_report "$KILLED")
echo "two machines: $REPORT"
case "$REPORT" in "lost=[] doubled=[] first_after="*) ;; *) fail "two machines: $REPORT" ;; esac
FIRST=${REPORT##*first_after=}
python3 -c "import sys; sys.exit(0 if float('$FIRST') < 1.0 else 1)" || fail "first cue after the kill came $FIRST s later"
grep -q '"backup-takeover"' "$WORK/b.events" || fail "no backup-takeover event on b"
grep 'backup-takeover' -A2 "$WORK/b.events" | grep -q '"from":"a"' || fail "takeover does not name a: $(grep -A2 takeover "$WORK/b.events")"
call b backup_status '{}' | json 'j["replayed"] > 0 and j["held"] > 0' | grep -q True || fail "b replayed nothing"

# a comes back (same data folder, so the same identity and settings): b was alone for seconds, so it sends
# empty bundles to the show's targets for 3 s, about one every 300 ms.
BACK=$(date +%s.%N)
host_start a
wait_for "a back" 10 has_peers b 1
sleep 4
BUNDLES=$(python3 -c "
import sys
n = 0
for line in open('$WORK/marks.raw'):
    t, data = line.split()
    if float(t) > $BACK and data == '2362756e646c65000000000000000001': n += 1
print(n)")
echo "resync bundles to one target: $BUNDLES"
[ "$BUNDLES" -ge 6 ] && [ "$BUNDLES" -le 12 ] || fail "expected about ten resync bundles, got $BUNDLES"

# Quitting b: three goodbye beats, so a sees b leave at once rather than after 400 ms of silence.
call b confirm_quit '{}' >/dev/null || true
sleep 0.2
call a backup_status '{}' | json '[p["bye"] and not p["alive"] for p in j["peers"]] == [True]' | grep -q True ||
  fail "a did not get b's goodbye: $(call a backup_status '{}')"
kill -9 "${HOST_PID[a]}"

# --- Three machines -----------------------------------------------------------------------------------
: >"$WORK/cues.osc"
ns_new c 10.77.0.3
for n in a b c; do rm -rf "$WORK/$n"; host_start $n; done
enable a 1
enable b 2
enable c 3
wait_for "three machines see each other" 10 has_peers c 2
run_show a b c
sleep 6.55
KILLED=$(date +%s.%N)
kill -9 "${HOST_PID[a]}"
sleep 7
REPORT=$(cue_report "$KILLED")
echo "three machines: $REPORT"
case "$REPORT" in "lost=[] doubled=[] first_after="*) ;; *) fail "three machines: $REPORT" ;; esac
echo "backup-takeover: all checks passed"
