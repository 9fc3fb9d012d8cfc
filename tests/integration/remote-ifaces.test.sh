#!/usr/bin/env bash
# web_list_ips and web_local_ip inside a network namespace the test makes, with interfaces of known names
# and addresses, and a hardware-port tool played by a fixture script.
set -euo pipefail
if ! unshare -n true 2>/dev/null; then
  [ "$(id -u)" -eq 0 ] && { echo "FAIL: cannot make a network namespace" >&2; exit 1; }
  echo "remote-ifaces: skipped (network namespaces need root)"; exit 0
fi
WORK=$(mktemp -d /tmp/ksrn-ifaces-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cat >"$WORK/networksetup" <<'TOOL'
#!/bin/sh
[ "$1" = "-listallhardwareports" ] || exit 1
printf 'Hardware Port: Thunderbolt Bridge\nDevice: br9\nEthernet Address: N/A\n\nHardware Port: Wi-Fi\nDevice: en0\n'
TOOL
chmod +x "$WORK/networksetup"

OUT=$(KSRN_TOOL_NETWORKSETUP="$WORK/networksetup" XDG_DATA_HOME="$WORK/data" \
  unshare -n bash -c '
  set -e
  ip link set lo up
  ip link add wlan0 type veth peer name eth0
  ip link add br9 type veth peer name usb0
  for i in wlan0 eth0 br9 usb0; do ip link set $i up; done
  ip addr add 8.8.4.5/24 dev br9
  ip addr add 172.20.10.5/28 dev wlan0
  ip addr add 169.254.3.3/16 dev eth0
  ip addr add 10.9.8.7/8 dev eth0
  ip addr add 192.168.42.9/24 dev usb0
  printf "web_list_ips {}\n" | "$0"
  printf "web_local_ip {}\n" | "$0"' "${KSRN_BUILD_DIR:?}/tests/ksrn_remote_harness")

echo "$OUT" | python3 -c '
import json, sys
lines = dict(l.split(" ", 2)[1:] for l in sys.stdin.read().splitlines() if l.startswith("ANSWER "))
ips = json.loads(lines["web_list_ips"])
got = [(i["name"], i["ip"], i["kind"], i["port"]) for i in ips]
want = [
    ("eth0", "10.9.8.7", "ethernet", ""),
    ("wlan0", "172.20.10.5", "hotspot", ""),
    ("br9", "8.8.4.5", "bridge", "Thunderbolt Bridge"),
    ("usb0", "192.168.42.9", "usb", ""),
    ("eth0", "169.254.3.3", "direct", ""),
]
# Best first by rank (private LAN, then hotspot/iPhone, bridge/USB, link-local, the rest); equal ranks keep
# the system listing order, which is not fixed here.
rank = {"ethernet": 0, "hotspot": 1, "bridge": 2, "usb": 2, "direct": 3}
assert sorted(got) == sorted(want), got
assert [rank[g[2]] for g in got] == sorted(rank[g[2]] for g in got), got
assert list(ips[0]) == ["name", "ip", "netmask", "port", "kind"], ips[0]
assert ips[1]["netmask"] == "255.255.255.240", ips[1]
assert json.loads(lines["web_local_ip"]) == "10.9.8.7", lines["web_local_ip"]
' || { echo "FAIL: $OUT" >&2; exit 1; }
echo "remote-ifaces: all checks passed"
