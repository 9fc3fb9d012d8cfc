#!/usr/bin/env bash
# The replay tool on the fixture shows: its output lines equal the golden files, and the datagrams an
# independent receiver (liblo's oscdump, on loopback) captured are exactly the messages those lines list,
# in order. Set KSRN_UPDATE_GOLDEN=1 to rewrite the golden files from the tool's output.
set -euo pipefail
REPLAY="${KSRN_BUILD_DIR:?}/ksrn_replay"
FIX="${KSRN_SOURCE_DIR:?}/tests/fixtures/cues/replay"
WORK=$(mktemp -d /tmp/ksrn-cues-replay-XXXXXX)
DUMP=""
cleanup() {
  [ -n "$DUMP" ] && { kill "$DUMP" 2>/dev/null; wait "$DUMP" 2>/dev/null || true; }
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Golden output, nothing sent.
for script in "$FIX"/*.script; do
  name=$(basename "$script" .script)
  "$REPLAY" --no-send "$FIX/$name.json" "$script" >"$WORK/$name.out" 2>"$WORK/$name.err" ||
    { cat "$WORK/$name.err" >&2; fail "$name: replay failed"; }
  if [ "${KSRN_UPDATE_GOLDEN:-}" = 1 ]; then cp "$WORK/$name.out" "$FIX/$name.golden.jsonl"; continue; fi
  diff -u "$FIX/$name.golden.jsonl" "$WORK/$name.out" >&2 || fail "$name: output differs from $name.golden.jsonl"
done

# The same messages as oscdump prints them: address, type tags, arguments.
expected_dump() {
  python3 -c '
import json, sys
tags = {"int": "i", "float": "f", "string": "s", "bool": None}
for line in sys.stdin:
    o = json.loads(line)
    if "address" not in o:
        continue
    t, v = "", []
    for a in o["args"]:
        if a["type"] == "bool":
            t += "T" if a["value"] else "F"
            v.append("#T" if a["value"] else "#F")
        else:
            t += tags[a["type"]]
            v.append({"int": str, "float": lambda x: "%f" % x, "string": lambda x: "\"%s\"" % x}[a["type"]](a["value"]))
    print(" ".join([o["address"], t] + v).rstrip())
'
}

# A receiver on a free loopback port; oscdump refuses a port in use, so try a few.
for _ in $(seq 1 20); do
  PORT=$((20000 + RANDOM % 20000))
  oscdump -L "$PORT" >"$WORK/dump.txt" 2>"$WORK/dump.err" &
  DUMP=$!
  sleep 0.3
  kill -0 "$DUMP" 2>/dev/null && break
  wait "$DUMP" 2>/dev/null || true
  DUMP=""
done
[ -n "$DUMP" ] || fail "oscdump did not start: $(cat "$WORK/dump.err")"

: >"$WORK/want.txt"
for script in "$FIX"/*.script; do
  name=$(basename "$script" .script)
  "$REPLAY" --send-to "127.0.0.1:$PORT" "$FIX/$name.json" "$script" >"$WORK/$name.sent" 2>"$WORK/$name.err" ||
    { cat "$WORK/$name.err" >&2; fail "$name: replay with sending failed"; }
  cmp -s "$WORK/$name.out" "$WORK/$name.sent" || fail "$name: sending changed the output"
  expected_dump <"$WORK/$name.sent" >>"$WORK/want.txt"
done
[ -s "$WORK/want.txt" ] || fail "the fixtures fire nothing"

want=$(wc -l <"$WORK/want.txt")
for _ in $(seq 1 50); do
  [ "$(wc -l <"$WORK/dump.txt")" -ge "$want" ] && break
  sleep 0.1
done
cut -d' ' -f2- "$WORK/dump.txt" | sed 's/ $//' >"$WORK/got.txt"
diff -u "$WORK/want.txt" "$WORK/got.txt" >&2 || fail "oscdump captured other datagrams than the replay fired"
echo "cues-replay: $(ls "$FIX"/*.script | wc -l) scripts, $want datagrams captured"
