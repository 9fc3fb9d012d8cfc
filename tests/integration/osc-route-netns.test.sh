#!/usr/bin/env bash
# osc_route_check through the real binary's browser host, run inside a network namespace the test makes with
# one veth interface, 192.168.77.1/24. The only traffic is curl asking the host on the namespace's loopback.
set -euo pipefail
. "$(dirname "$0")/capability.sh"
unshare -n true 2>/dev/null || cannot_run "cannot make a network namespace"
WORK=$(mktemp -d /tmp/ksrn-osc-route-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

OUT=$(HOME="$WORK" XDG_DATA_HOME="$WORK/data" TMPDIR="$WORK" KSRN_SERVE_TOKEN=osc-route-check \
  unshare -n bash -c '
  set -e
  ip link set lo up
  ip link add kshow0 type veth peer name kshow1
  ip addr add 192.168.77.1/24 dev kshow0
  ip link set kshow0 up
  # A fresh namespace: every port is free.
  "$0" --serve 47700 >"$TMPDIR/host.log" 2>&1 &
  host=$!
  trap "kill $host 2>/dev/null; wait $host 2>/dev/null || true" EXIT
  ask() {
    curl -sf --max-time 5 -H "X-Ksrn-Token: $KSRN_SERVE_TOKEN" -H "Content-Type: application/json" \
      -d "{\"host\":\"$1\"}" http://127.0.0.1:47700/__ksrn/invoke/osc_route_check
  }
  for _ in $(seq 1 150); do ask 127.0.0.1 >/dev/null 2>&1 && break; sleep 0.1; done
  for h in 192.168.77.20 " 192.168.77.254 " 192.168.78.20 127.0.0.1 localhost; do printf "%s=%s\n" "$h" "$(ask "$h")"; done
  ' "${KSRN_BIN:?}")

# A host name is resolved (localhost: from the hosts file, never a name server) and its addresses answered.
LOCAL='"local":[{"name":"kshow0","ip":"192.168.77.1","netmask":"255.255.255.0"}]'
WANT="192.168.77.20={\"sameSubnet\":true,\"via\":\"kshow0\",$LOCAL,\"addresses\":[\"192.168.77.20\"]}
 192.168.77.254 ={\"sameSubnet\":true,\"via\":\"kshow0\",$LOCAL,\"addresses\":[\"192.168.77.254\"]}
192.168.78.20={\"sameSubnet\":false,\"via\":null,$LOCAL,\"addresses\":[\"192.168.78.20\"]}
127.0.0.1={\"sameSubnet\":null,\"via\":null,$LOCAL,\"addresses\":[\"127.0.0.1\"]}
localhost={\"sameSubnet\":null,\"via\":null,$LOCAL,\"addresses\":[\"127.0.0.1\"]}"
if [ "$OUT" != "$WANT" ]; then
  echo "FAIL: osc_route_check answers differ" >&2
  diff <(echo "$WANT") <(echo "$OUT") >&2 || true
  cat "$WORK/host.log" >&2 || true
  exit 1
fi
echo "osc-route-netns: all checks passed"
