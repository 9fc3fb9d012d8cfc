#!/usr/bin/env bash
# The title bar's backup chip and the toolbar's backup switch against a scripted peer on 127.0.0.2, in a network
# namespace of the test's own: ALONE before the peer's beats arrive, then STBY once the stable peer owns the one
# shared destination (this machine's one ON output) and this machine sends to none.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/backup-lib.sh"

# The instance runs in this namespace itself (loopback only).
NS_PID[self]=$$
host_start self
call self backup_set_config '{"config":{"enabled":true,"group":"Stage","role":2,"name":"Tested","peers":["127.0.0.2"]}}' >/dev/null
PAGE_URL="http://127.0.0.1:$HOST_PORT/?debug#k=$TOKEN" PEER="python3 $HERE/../fixtures/backup/scripted_peer.py Stage $WORK/received" \
  node "$HERE/backup-chip-page.mjs" || fail "the backup chip did not follow the peer"
echo "backup-chip: all checks passed"
