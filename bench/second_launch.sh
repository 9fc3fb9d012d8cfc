#!/usr/bin/env bash
# A second launch (a project double-clicked while the program runs) beside local clients that connect to the
# hand-over socket and send nothing: how long it takes and how it ends, three repeats. The first launch runs
# under Xvfb. With KSRN_BENCH_BEFORE set to the program of an earlier build, its figures are printed first.
# KSRN_BENCH_SILENT sets the number of silent clients (default 8).
set -eu
cd "$(dirname "$0")/.."
SILENT="${KSRN_BENCH_SILENT:-8}"
command -v Xvfb >/dev/null || { echo "second_launch: no Xvfb"; exit 0; }
work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
display=:$((900 + $$ % 90))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
echo '{"__format":"kestrune-project","version":1}' >"$work/Gala.ksrn"

figures() {
  local bin="$1" label="$2" data="$work/data-$RANDOM"
  mkdir -p "$data"
  env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY DISPLAY="$display" XDG_DATA_HOME="$data" \
    XDG_CACHE_HOME="$data/cache" XDG_CONFIG_HOME="$data/config" GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1 \
    "$bin" >/dev/null 2>&1 &
  local first=$!
  pids+=("$first")
  local sock="$data/com.vantorel.kestrune/instance.sock"
  for _ in $(seq 300); do [ -S "$sock" ] && break; sleep 0.1; done
  [ -S "$sock" ] || { echo "${label}the first launch made no hand-over socket"; kill -9 "$first"; return; }
  for run in 1 2 3; do
    python3 - "$sock" "$SILENT" "$bin" "$data" "$work/Gala.ksrn" "$label" "$run" <<'PY'
import os, socket, subprocess, sys, time
sock, silent, binary, data, project, label, run = sys.argv[1:8]
held = []
for _ in range(int(silent)):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sock)
    held.append(s)
env = dict(os.environ, XDG_DATA_HOME=data)
t0 = time.monotonic()
p = subprocess.run([binary, project], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
took = time.monotonic() - t0
print(f"{label}run {run}: second launch beside {silent} silent clients: exit {p.returncode} after {took:.2f} s")
for s in held:
    s.close()
PY
    sleep 2.5  # the silent clients of one run are gone before the next
  done
  kill -9 "$first" 2>/dev/null || true
  wait "$first" 2>/dev/null || true
}
. bench/before_after.sh
before_after figures
