#!/usr/bin/env bash
# Browser host figures: invoke round trip of a small synchronous command against curl's round trip to a
# static file of the same server, start-up time to the first answered invoke, idle resident memory.
set -euo pipefail
BIN=${KSRN_BIN:-build/kestrune}
N=${N:-300}
TOKEN=bench-token
DATA=$(mktemp -d)
trap 'kill $PID 2>/dev/null || true; rm -rf "$DATA"' EXIT

start=$(date +%s%N)
XDG_DATA_HOME=$DATA KSRN_SERVE_TOKEN=$TOKEN "$BIN" --serve 0 > "$DATA/out" 2> "$DATA/err" &
PID=$!
until grep -q '^http://' "$DATA/out" 2>/dev/null; do sleep 0.005; done
BASE=$(sed -E 's|/#k=.*||' "$DATA/out")
until curl -sf -o /dev/null -X POST -H "X-Ksrn-Token: $TOKEN" -d '{}' "$BASE/__ksrn/invoke/mini_is_open"; do sleep 0.005; done
startup_ms=$(( ($(date +%s%N) - start) / 1000000 ))

times() {  # curl's total time per request in microseconds, one per line
  for _ in $(seq "$N"); do curl -s -o /dev/null -w '%{time_total}\n' "$@"; done | awk '{printf "%d\n", $1*1000000}' | sort -n
}
stat() { awk -v p="$2" '{a[NR]=$1} END {i=int(NR*p); if (i<1) i=1; print a[i]}' "$1"; }
times -X POST -H "X-Ksrn-Token: $TOKEN" -H 'Content-Type: application/json' -d '{}' "$BASE/__ksrn/invoke/mini_is_open" > "$DATA/invoke"
times "$BASE/mini.html" > "$DATA/static"
sleep 1
rss_kib=$(awk '/VmRSS/ {print $2}' "/proc/$PID/status")

inv50=$(stat "$DATA/invoke" 0.5); inv99=$(stat "$DATA/invoke" 0.99)
st50=$(stat "$DATA/static" 0.5); st99=$(stat "$DATA/static" 0.99)
echo "invoke round trip (mini_is_open): median ${inv50} us, p99 ${inv99} us"
echo "static file (curl, same server):  median ${st50} us, p99 ${st99} us"
awk -v a="$inv50" -v b="$st50" -v c="$inv99" -v d="$st99" 'BEGIN {printf "ratio invoke/static: median %.2f, p99 %.2f\n", a/b, c/d}'
echo "start-up to first answered invoke: ${startup_ms} ms"
echo "idle resident memory: ${rss_kib} KiB"
