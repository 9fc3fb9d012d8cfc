#!/usr/bin/env bash
# Desktop host figures under Xvfb: start-up to the front end running (the main window titled by the page,
# a window operation answered through the bridge), and the idle resident memory of the program with its
# WebKit helper processes.
set -euo pipefail
BIN=${KSRN_BIN:-build/kestrune}
X11=$(dirname "$0")/../tests/integration/shell-x11.py
RUNS=${RUNS:-3}
WORK=$(mktemp -d)
XVFB=""
PID=""
cleanup() {
  [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 2> /dev/null &
XVFB=$!
read -r -u 3 num
export DISPLAY=":$num" GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY

descendants() {
  local c
  for c in $(pgrep -P "$1" || true); do echo "$c"; descendants "$c"; done
}
rss() { awk '/VmRSS/ {r = $2} END {print r + 0}' "/proc/$1/status" 2> /dev/null || echo 0; }
# Resident memory of a process and all its descendants, in KiB.
tree_rss() {
  local total=0 p
  for p in "$1" $(descendants "$1"); do total=$(( total + $(rss "$p") )); done
  echo "$total"
}

for run in $(seq "$RUNS"); do
  start=$(date +%s%N)
  XDG_DATA_HOME="$WORK/data$run" XDG_CACHE_HOME="$WORK/cache$run" "$BIN" > /dev/null 2>&1 &
  PID=$!
  until /usr/bin/python3 "$X11" windows "$PID" 2> /dev/null | grep -q '— Kestrune'; do sleep 0.02; done
  echo "run $run: start-up to the front end titling its window: $(( ($(date +%s%N) - start) / 1000000 )) ms"
  sleep 3
  echo "run $run: idle resident memory with WebKit's processes: $(tree_rss "$PID") KiB (program alone: $(rss "$PID") KiB)"
  kill -9 "$PID"
  wait "$PID" 2> /dev/null || true
  PID=""
done
