# Shared by the backup tests (not a test itself): machines in network namespaces of the test's own, joined
# by a bridge in a further namespace, each running the real binary's browser host with its own data folder.
# Source it first thing: it runs the script again in namespaces of its own (below).
set -euo pipefail
# First pass: run the sourcing script again inside fresh network, process and mount namespaces (so nothing
# of the test can reach the host's network, and every process it starts ends with it), then clean up.
if [ -z "${KSRN_IN_NS:-}" ]; then
  . "$(dirname "${BASH_SOURCE[0]}")/capability.sh"
  unshare -n true 2>/dev/null || cannot_run "cannot make a network namespace"
  WORK=$(mktemp -d /tmp/ksrn-backup-XXXXXX)
  rc=0
  KSRN_IN_NS=1 WORK="$WORK" unshare -n -p -f --mount-proc bash "$0" "$@" || rc=$?
  rm -rf "$WORK"
  exit $rc
fi
KSRN_BIN="${KSRN_BIN:?}"
WORK="${WORK:?}"
TOKEN=backup-test
HOST_PORT=47800
declare -A NS_PID=()
declare -A HOST_PID=()
CLEANUP_PIDS=()

cleanup_all() {
  local p
  for p in "${CLEANUP_PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup_all EXIT

ip link set lo up
ip link add kbr0 type bridge
ip link set kbr0 up

# ns_new NAME ADDRESS: a namespace holding one veth on the bridge with ADDRESS/24.
ns_new() {
  unshare -n sleep 100000 &
  local pid=$!
  CLEANUP_PIDS+=("$pid")
  NS_PID[$1]=$pid
  # Until unshare has made its namespace, the pid still names ours: on a busy machine the veth below would
  # stay here and the machine's namespace would come up empty.
  while [ "$(readlink /proc/$pid/ns/net)" = "$(readlink /proc/self/ns/net)" ]; do sleep 0.01; done
  ip link add "k$1" type veth peer name "k$1b"
  ip link set "k$1b" master kbr0 up
  ip link set "k$1" netns "$pid"
  nsenter -t "$pid" -n ip link set lo up
  nsenter -t "$pid" -n ip addr add "$2/24" dev "k$1"
  nsenter -t "$pid" -n ip link set "k$1" up
}

# in_ns NAME COMMAND...: runs a command in the machine's namespace.
in_ns() { local n=$1; shift; nsenter -t "${NS_PID[$n]}" -n "$@"; }

# spawn_in NAME COMMAND...: starts a command in the machine's namespace in the background; $! is its pid.
spawn_in() {
  local n=$1; shift
  nsenter -t "${NS_PID[$n]}" -n "$@" &
  CLEANUP_PIDS+=("$!")
}

# host_start NAME: the real binary in NAME's namespace, its events streamed to $WORK/NAME.events.
host_start() {
  mkdir -p "$WORK/$1"
  nsenter -t "${NS_PID[$1]}" -n env HOME="$WORK/$1" XDG_DATA_HOME="$WORK/$1/data" TMPDIR="$WORK/$1" KSRN_SERVE_TOKEN=$TOKEN \
    "$KSRN_BIN" --serve $HOST_PORT >"$WORK/$1.log" 2>&1 &
  HOST_PID[$1]=$!
  CLEANUP_PIDS+=("$!")
  local i
  for i in $(seq 1 150); do call "$1" backup_get_config '{}' >/dev/null 2>&1 && break; sleep 0.1; done
  nsenter -t "${NS_PID[$1]}" -n curl -sN "http://127.0.0.1:$HOST_PORT/__ksrn/events?label=main&k=$TOKEN" >"$WORK/$1.events" 2>/dev/null &
  CLEANUP_PIDS+=("$!")
}

# call NAME COMMAND JSON: the command's answer.
call() {
  in_ns "$1" curl -sf --max-time 5 -H "X-Ksrn-Token: $TOKEN" -H "Content-Type: application/json" -d "$3" \
    "http://127.0.0.1:$HOST_PORT/__ksrn/invoke/$2"
}

# json EXPRESSION: evaluates a Python expression over the JSON on standard input (bound to j).
json() { python3 -c "import json,sys; j=json.load(sys.stdin); print($1)"; }

# wait_for DESCRIPTION SECONDS COMMAND...: retries the command every 100 ms.
wait_for() {
  local what=$1 tries=$(($2 * 10)); shift 2
  local i
  for i in $(seq 1 $tries); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}

fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$WORK"/*.log; do echo "--- $f" >&2; tail -20 "$f" >&2; done
  exit 1
}

# A show at 30 fps on the internal clock: cue N fires /cue/N (int N) at frame FIRST + STEP*N to the receiver.
show_schedule() {
  python3 - "$@" <<'PY'
import json, sys
host, port, first, step, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
clips = [{"id": "c%d" % n, "frame": first + step * n, "dur": 1, "strict": False,
          "msgs": [{"host": host, "port": port, "address": "/cue/%d" % n, "args": [{"type": "int", "value": n}]}]}
         for n in range(count)]
print(json.dumps({"schedule": {"folders": [{"id": "f1", "clips": clips}], "mode": "internal", "internalFolder": "f1"}}))
PY
}

enable() {  # NAME ROLE
  call "$1" backup_set_config "{\"config\":{\"enabled\":true,\"group\":\"Stage\",\"role\":$2,\"name\":\"$1\"}}" >/dev/null
}
alive_peers() { call "$1" backup_status '{}' | json 'sum(1 for p in j["peers"] if p["alive"])'; }
has_peers() { [ "$(alive_peers "$1")" = "$2" ]; }

# cue_report [WALL_TIME [GRACE [FILE]]]: the cues of 0..COUNT-1 the receiver never saw or saw twice, and how
# long after WALL_TIME the first cue arrived that came more than GRACE seconds after it. FILE is oscdump's
# output ($WORK/cues.osc by default) or the lines of tests/fixtures/udp_recorder.py.
cue_report() {
  python3 - "${3:-$WORK/cues.osc}" "$COUNT" "${1:-0}" "${2:-0}" <<'PY'
import struct, sys
path, count, after, grace = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])

def cue(line):  # (arrival, N) of a /cue/N message, else None
    parts = line.replace("\0", "").split()  # the file is emptied between runs while oscdump writes on
    if len(parts) == 2:  # the recorder: time, datagram in hex
        data = bytes.fromhex(parts[1])
        if not data.startswith(b"/cue/"):
            return None
        return float(parts[0]), struct.unpack(">i", data[-4:])[0]
    if len(parts) < 4 or not parts[1].startswith("/cue/"):
        return None
    sec, frac = parts[0].split(".")
    return int(sec, 16) - 2208988800 + int(frac, 16) / 2**32, int(parts[3])

seen, first_after = {}, None
for line in open(path, errors="replace"):
    c = cue(line)
    if c is None:
        continue
    t, n = c
    seen[n] = seen.get(n, 0) + 1
    if after and t > after + grace and first_after is None:
        first_after = t - after
lost = [n for n in range(count) if n not in seen]
doubled = [n for n, c in seen.items() if c > 1]
print("lost=%s doubled=%s first_after=%s" % (lost, doubled, "%.3f" % first_after if first_after is not None else "none"))
PY
}

run_show() {  # NAMES...: installs the show on each, waits until they are stable peers, starts the clocks
  local n
  for n in "$@"; do call "$n" ltc_set_schedule "$SCHEDULE" >/dev/null; done
  sleep 3  # stable peers (2.5 s) before anyone goes live
  local pids=()
  for n in "$@"; do
    call "$n" tc_start '{}' >/dev/null &
    pids+=("$!")
  done
  wait "${pids[@]}"
}

