#!/usr/bin/env bash
# Starts the system services the tests talk to, when they are not running yet. Tests that need a service
# start it themselves when they can; this only covers what must exist once per machine.
set -u

# mDNS: the system message bus and an Avahi daemon that only uses the loopback interface (multicast
# switched on there), so announcements never leave this machine. Skipped quietly where it cannot run.
system_bus_answers() {
  [ -S /run/dbus/system_bus_socket ] &&
    timeout 3 dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1
}

start_avahi() {
  command -v avahi-daemon >/dev/null && command -v dbus-daemon >/dev/null || return 0
  [ "$(id -u)" -eq 0 ] || return 0
  # A socket and pid file left behind by a bus that no longer runs (an image or an earlier run) would
  # make both this check and dbus-daemon itself believe a bus is up: clear them and start a new one.
  if ! system_bus_answers; then
    rm -f /run/dbus/pid /run/dbus/system_bus_socket
    mkdir -p /run/dbus
    dbus-daemon --system --fork >/dev/null 2>&1 || return 0
  fi
  avahi-daemon --check 2>/dev/null && return 0
  ip link set lo multicast on 2>/dev/null || true
  local conf=/run/ksrn-test-avahi.conf
  cat >"$conf" <<'CONF'
[server]
host-name=kestrune-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
disallow-other-stacks=no
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
[reflector]
[rlimits]
CONF
  avahi-daemon --daemonize --no-chroot --no-drop-root -f "$conf" >/dev/null 2>&1 || true
  for _ in $(seq 50); do avahi-daemon --check 2>/dev/null && break; sleep 0.1; done
}
start_avahi

exit 0
