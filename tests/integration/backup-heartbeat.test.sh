#!/usr/bin/env bash
# The heartbeat against a scripted peer on 127.0.0.2 (configured as the instance's peer), in a network
# namespace of the test's own: about twenty beats a second with the nineteen keys in order and the pushed
# session's fingerprint; the peer's own beats make it alive at once and stable (it then owns the shared
# destination) after 2.5 s; beats of another group, with a key twice or with identity 0 are ignored.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/backup-lib.sh"

# The instance runs in this namespace itself (loopback only).
NS_PID[self]=$$
host_start self
call self ltc_set_schedule "$(show_schedule 10.9.9.9 7000 10 10 2)" >/dev/null
call self session_put_light '{"light":"{\"v\":3,\"project\":{\"savedAt\":\"x\",\"b\":[1,2.50],\"a\":\"\\/\"}}","keep":[]}' >/dev/null
call self backup_set_config '{"config":{"enabled":true,"group":"Stage","role":2,"name":"Tested","peers":[" 127.0.0.2 "]}}' >/dev/null

python3 "$HERE/../fixtures/backup/scripted_peer.py" Stage "$WORK/received" &
CLEANUP_PIDS+=("$!")
STARTED=$(date +%s.%N)
status() { call self backup_status '{}'; }
peer_alive() { status | json '[(p["name"], p["alive"], p["ip"]) for p in j["peers"]] == [("Scripted", True, "127.0.0.2")]' | grep -q True; }
wait_for "the scripted peer alive" 5 peer_alive
# Not yet stable: the shared destination is still this machine's.
TARGETS=$(status | json 'j["targets"]')
EARLY=$(python3 -c "import time; print(time.time() - $STARTED < 2.3)")  # a slow machine may be past it
if [ "$EARLY" = True ] && [ "$TARGETS" != "{'mine': 1, 'others': 0, 'senders': []}" ]; then
  fail "targets before the peer is stable: $TARGETS"
fi
peer_owns() { [ "$(status | json 'j["targets"]')" = "{'mine': 0, 'others': 1, 'senders': ['Scripted']}" ]; }
wait_for "the stable peer owning the shared destination" 10 peer_owns
[ "$(status | json 'j["source"]["name"]')" = Scripted ] || fail "the scripted peer is not the source"
[ "$(status | json 'len(j["peers"])')" = 1 ] || fail "ignored beats made peers: $(status | json 'j["peers"]')"

# What the peer received: about 20 beats a second, keys in order, the session's fingerprint.
python3 - "$WORK/received" "$STARTED" <<'PY' || fail "beats received by the peer"
import json, sys, time
lines = [json.loads(l) for l in open(sys.argv[1])]
elapsed = time.time() - float(sys.argv[2])
beats = [json.loads(l["text"], object_pairs_hook=lambda kv: kv) for l in lines]
keys = ["m", "g", "id", "n", "r", "ver", "h", "s", "p", "lf", "own", "f", "run", "fo", "t", "sh", "hp", "bye", "inst"]
assert all([k for k, _ in b] == keys for b in beats), beats[0]
rate = len(beats) / elapsed
assert 12 <= rate <= 26, rate  # every 50 ms plus at most one 10 ms pass, on a busy machine
last = dict(beats[-1])
assert last["sh"] == "2e40851b5919763b", last["sh"]
assert last["g"] == "Stage" and last["n"] == "Tested" and last["r"] == 2 and not last["bye"], last
assert all(l["from"] == "127.0.0.1" for l in lines)
print("heartbeats: %.1f a second, keys in order, show hash %s" % (rate, last["sh"]))
PY
echo "backup-heartbeat: all checks passed"
