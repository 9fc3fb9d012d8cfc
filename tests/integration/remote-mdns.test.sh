#!/usr/bin/env bash
# The web remote's mDNS announcement seen by avahi-browse on the loopback-only Avahi daemon that
# tools/start-test-services.sh starts: "Kestrune" on the port with "path=/", gone after web_stop.
set -euo pipefail
# Before the host's pipes are opened: a daemon started after them keeps their write end, and the host never
# sees its input end when the test is done.
avahi-daemon --check 2>/dev/null || bash "${KSRN_SOURCE_DIR:?}/tools/start-test-services.sh"
. "$(dirname "$0")/remote-lib.sh"
. "$(dirname "$0")/capability.sh"
avahi-daemon --check 2>/dev/null || cannot_run "no Avahi daemon, and none could be started"

# Another test's server announced at the same time makes Avahi rename this one "Kestrune #2" (escaped as
# "Kestrune\032\0352" in the parsable listing): the port tells them apart.
browse() { timeout 6 avahi-browse -t -r -p _http._tcp 2>/dev/null | grep -E '^=;[^;]*;IPv4;Kestrune(\\032\\035[0-9]+)?;' || true; }

PORT=$(free_port)
case "$(call web_start "{\"port\":$PORT}")" in "\"http://"*) ;; *) fail "web_start" ;; esac
found=""
for _ in $(seq 20); do
  found=$(browse | grep ";$PORT;\"path=/\"$" || true)
  [ -n "$found" ] && break
  sleep 0.5
done
[ -n "$found" ] || { timeout 6 avahi-browse -t -r -p _http._tcp >&2 || true; fail "Kestrune on port $PORT not announced"; }

call web_stop '{}' >/dev/null
for _ in $(seq 10); do
  [ -z "$(browse | grep ";$PORT;" || true)" ] && { echo "remote-mdns: all checks passed"; exit 0; }
  sleep 0.5
done
fail "announcement still there after web_stop"
