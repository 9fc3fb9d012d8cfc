#!/usr/bin/env bash
# Hostile and broken input from outside against the real binary: deep JSON, bytes that are no UTF-8, slow
# clients, endless bodies and heads. After each the same process still answers, and its peak memory stays
# within a stated bound. The request deadline is lowered by its test switch so the slow clients end quickly.
set -euo pipefail
. "$(dirname "$0")/host-lib.sh"

BPM=$(free_port)
export KSRN_BPM_HTTP="$BPM" KSRN_TEST_HTTP_DEADLINE_MS=500
start_host "$WORK/$(printf '\377').ksrn"
PID=$HOST_PID
PORT=${B##*:}

vm_hwm_kb() { sed -n 's/^VmHWM:\s*\([0-9]*\) kB$/\1/p' "/proc/$PID/status"; }
alive() {
  kill -0 "$PID" 2>/dev/null || fail "the host ended after $1"
  [ "$(call audio_info '{"id":"a1"}')" = null ] || fail "no answer after $1"
}
# http_status URL [CURL ARGS...]: the status the URL answers a POST of the given body.
http_status() { local u=$1; shift; curl -s -o /dev/null -w '%{http_code}' "$@" "$u" || true; }

# A path named on the command line whose bytes are no UTF-8 is answered with the bytes replaced.
expect_eq "$(call pending_open_path '{}')" "\"$WORK/$(printf '\357\277\275').ksrn\"" "pending path"
alive "a path that is no UTF-8"

# JSON nested 100,000 levels deep: refused by the readers of the window route and the tempo sibling's /pads.
python3 -c 'import sys; n=100000; sys.stdout.write("{\"a\":"*n + "1" + "}"*n)' >"$WORK/deep-object"
python3 -c 'import sys; n=50000; sys.stdout.write("["*n + "]"*n)' >"$WORK/deep-array"
expect_eq "$(http_status "$B/__ksrn/window/setTitle" -H "X-Ksrn-Token: $TOKEN" -H 'Content-Type: application/json' \
  --data-binary @"$WORK/deep-object")" 200 "deep window body"
alive "a deep window body"
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$BPM/ping" -H 'X-Pulsdrift: 1' && break; sleep 0.05; done
expect_eq "$(http_status "http://127.0.0.1:$BPM/pads" -H 'X-Pulsdrift: 1' --data-binary @"$WORK/deep-array")" 400 "deep pads"
alive "deep pads"

# Forty clients each sending a header line every 200 ms: the host answers commands all along, and each of
# them is cut at the deadline of its whole head.
python3 - "$PORT" "$TOKEN" <<'PY' || fail "slow clients"
import socket, sys, time, urllib.request
port, token = int(sys.argv[1]), sys.argv[2]
slow = []
for _ in range(40):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET / HTTP/1.1\r\n")
    slow.append(s)
def answers():
    r = urllib.request.Request(f"http://127.0.0.1:{port}/__ksrn/invoke/audio_info", b'{"id":"a1"}',
                               {"X-Ksrn-Token": token, "Content-Type": "application/json"})
    return urllib.request.urlopen(r, timeout=5).read() == b"null"
for _ in range(5):
    time.sleep(0.2)
    for s in slow:
        try:
            s.sendall(b"X-Drip: 1\r\n")
        except OSError:
            pass
    assert answers(), "no answer while slow clients are connected"
for s in slow:
    s.settimeout(5)
    try:
        while s.recv(4096):
            pass
    except ConnectionResetError:
        pass
    except socket.timeout:
        sys.exit("a slow client was not cut")
PY
alive "slow clients"

# Bodies and heads without end: chunked bodies without the token and with it (cut at the body bound), and
# a million header lines. The peak grows by far less than the bytes sent.
BEFORE=$(vm_hwm_kb)
ENDLESS="$KSRN_SOURCE_DIR/tests/fixtures/endless_request.py"
JSON='Content-Type: application/json'
python3 "$ENDLESS" "$PORT" chunked /__ksrn/invoke/audio_info 300 "$JSON" >/dev/null ||
  fail "an endless body without the token was taken whole"
python3 "$ENDLESS" "$PORT" chunked /__ksrn/invoke/audio_info 300 "$JSON" "X-Ksrn-Token: $TOKEN" >/dev/null ||
  fail "an endless body with the token was taken whole"
python3 "$ENDLESS" "$BPM" chunked /pads 200 'X-Pulsdrift: 1' >/dev/null || fail "an endless /pads body was taken whole"
python3 "$ENDLESS" "$PORT" lines / 1000 >/dev/null || fail "a head of a million lines was taken whole"
AFTER=$(vm_hwm_kb)
GROWTH=$(( (AFTER - BEFORE) / 1024 ))
# The bound: one body at the browser host's cap (65 MiB and its chunk framing) in a buffer that grows by doubling.
[ "$GROWTH" -lt 160 ] || fail "peak memory grew by $GROWTH MiB (before $BEFORE kB, after $AFTER kB)"
alive "endless bodies and heads"
echo "ok (peak grew by $GROWTH MiB)"
