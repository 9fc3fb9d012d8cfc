#!/usr/bin/env bash
# Remote commands through the real binary's browser host: while no main window listens for events, /cmd's
# commands wait for web_poll_commands (64 at most, oldest first); once the main window's event stream is
# connected they arrive as "web-remote-cmd" events and nothing is queued.
set -euo pipefail
. "$(dirname "$0")/host-lib.sh"

start_host
PORT=$(free_port)
call web_start "{\"port\":$PORT}" >/dev/null
KEY=$(call web_diag '{}' | python3 -c 'import json,sys;print(json.load(sys.stdin)["key"])')
R="http://127.0.0.1:$PORT"

expect_eq "$(call web_poll_commands '{}')" '[]' "nothing queued at start"
expect_eq "$(curl -s "$R/cmd?k=$KEY&action=play&action=folder%3Af1")" ok "cmd answer"
expect_eq "$(call web_poll_commands '{}')" '["play","folder:f1"]' "queued while no main window listens"
expect_eq "$(call web_poll_commands '{}')" '[]' "the poll empties the queue"

for i in $(seq 0 6); do
  Q=""
  for j in $(seq 0 9); do Q+="&action=c$((i * 10 + j))"; done
  curl -s -o /dev/null "$R/cmd?k=$KEY$Q"
done
call web_poll_commands '{}' | python3 -c '
import json, sys
q = json.load(sys.stdin)
assert q == ["c%d" % i for i in range(64)], q
' || fail "a full queue keeps the first 64"

# The main window connects: commands come as events.
curl -s -N "$B/__ksrn/events?label=main&k=$TOKEN" >"$WORK/events" &
STREAM=$!
for _ in $(seq 100); do [ -s "$WORK/events" ] && break; sleep 0.05; done
sleep 0.3
expect_eq "$(curl -s "$R/cmd?k=$KEY&action=stop")" ok "cmd with the main window"
for _ in $(seq 100); do grep -q web-remote-cmd "$WORK/events" && break; sleep 0.05; done
kill "$STREAM"; wait "$STREAM" 2>/dev/null || true
grep -q '^data: {"event":"web-remote-cmd","payload":"stop"}$' "$WORK/events" || fail "no event: $(cat "$WORK/events")"
expect_eq "$(call web_poll_commands '{}')" '[]' "nothing queued while the main window listens"
call web_stop '{}' >/dev/null
echo "remote-command-queue: all checks passed"
