#!/usr/bin/env bash
# web_list_ips and web_local_ip inside network and mount namespaces the test makes, with interfaces of known
# names, kinds and addresses; the kernel's own /sys/class/net of that namespace tells the hardware apart.
set -euo pipefail
. "$(dirname "$0")/capability.sh"
unshare -nm true 2>/dev/null || cannot_run "cannot make network and mount namespaces"
WORK=$(mktemp -d /tmp/ksrn-ifaces-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# A sysfs mounted inside the new namespaces shows that namespace's interfaces; the mount stays private to it.
OUT=$(XDG_DATA_HOME="$WORK/data" unshare -nm bash -c '
  set -e
  mount -t sysfs sysfs /sys
  ip link set lo up
  ip link add wlan0 type veth peer name eth0
  ip link add usb0 type veth peer name peer9
  ip link add br9 type bridge
  ip link add docker0 type bridge
  for i in wlan0 eth0 usb0 peer9 br9 docker0; do ip link set $i up; done
  ip addr add 8.8.4.5/24 dev br9
  ip addr add 172.20.10.5/28 dev wlan0
  ip addr add 169.254.3.3/16 dev eth0
  ip addr add 10.9.8.7/8 dev eth0
  ip addr add 192.168.42.9/24 dev usb0
  ip addr add 172.17.0.1/16 dev docker0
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
    ("br9", "8.8.4.5", "bridge", "Bridge"),
    ("docker0", "172.17.0.1", "bridge", "Bridge"),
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
