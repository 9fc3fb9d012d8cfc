#!/usr/bin/env bash
# The page of a following machine against a scripted leader, each in a network namespace of its own: the
# leader's show, fetched while the page is still starting, is applied (clean, no undo history, this machine's
# OSC input port kept); when the leader's clock runs in its second folder the page plays that folder near the
# leader's frame, pauses when it stops, and once the leader is gone the page says this machine sends everything.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/backup-lib.sh"

ns_new f 10.77.0.2
ns_new s 10.77.0.5
host_start f
call f backup_set_config '{"config":{"enabled":true,"group":"Stage","role":2,"name":"Follower","follow":true}}' >/dev/null
spawn_in s python3 "$HERE/../fixtures/backup/fake_leader.py" Stage 10.77.0.2 40405 intact "$WORK/show.json" "$WORK/beat.json"
FAKE=$!
in_ns f env WORK="$WORK" FAKE_PID="$FAKE" TOKEN="$TOKEN" PAGE_URL="http://127.0.0.1:$HOST_PORT/?debug#k=$TOKEN" node "$HERE/backup-follow-page.mjs" ||
  fail "the page did not follow the leader"
echo "backup-follow-page: all checks passed"
