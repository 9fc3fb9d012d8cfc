# Shared by the project and remote tests: the real binary in browser-host mode with its own data folder, driven
# with curl.
# Not a test itself (no .test.sh ending).
: "${KSRN_BIN:?}"
TOKEN=hosttesttoken0123456789abcdef012
WORK="$(mktemp -d /tmp/ksrn-host-it-XXXXXX)"
export XDG_DATA_HOME="$WORK/data" HOME="$WORK/home" KSRN_SERVE_TOKEN="$TOKEN"
AUTOSAVE="$XDG_DATA_HOME/com.vantorel.kestrune/autosave"
HOST_PID=""
trap 'stop_host; rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; [ -f "$WORK/host.log" ] && tail -20 "$WORK/host.log" >&2; exit 1; }
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected [$2], got [$1]"; }
free_port() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }

# start_host [ARG...]: a fresh process on a port it picks itself (none another test could take in between, as a port
# found free and closed again could be), ready when it serves its page. It prints its address first.
start_host() {
  # Made here: the background job opens it only once it runs, which a loaded machine can delay past the first read.
  : >"$WORK/host.out"
  "$KSRN_BIN" --serve 0 "$@" </dev/null >"$WORK/host.out" 2>>"$WORK/host.log" &
  HOST_PID=$!
  for _ in $(seq 200); do
    B=$(sed -n 's|^\(http://127\.0\.0\.1:[0-9]*\)/.*|\1|p' "$WORK/host.out")
    [ -n "$B" ] && curl -sf -o /dev/null "$B/index.html" && return 0
    kill -0 "$HOST_PID" 2>/dev/null || fail "host exited"
    sleep 0.05
  done
  fail "host did not listen"
}

# stop_host [SIGNAL]: ends the host (SIGKILL unless told), as a crash or a power cut would.
stop_host() {
  [ -n "$HOST_PID" ] || return 0
  kill -"${1:-KILL}" "$HOST_PID" 2>/dev/null || true
  wait "$HOST_PID" 2>/dev/null || true
  HOST_PID=""
}

# call NAME JSON: prints the answer (JSON) or "ERROR text"; a raw answer goes to $WORK/raw.
call() {
  local status
  status=$(curl -s -o "$WORK/answer" -w '%{http_code}' -H "X-Ksrn-Token: $TOKEN" -H 'Content-Type: application/json' \
    --data-binary "$2" "$B/__ksrn/invoke/$1") || fail "no answer to $1"
  cp "$WORK/answer" "$WORK/raw"
  if [ "$status" = 200 ]; then cat "$WORK/answer"; else echo "ERROR $(cat "$WORK/answer")"; fi
}

# upload FILE [MIME]: sends the file in the front end's 8 MiB chunks, prints the store id (JSON string).
upload() {
  local size id part
  size=$(stat -c %s "$1")
  id=$(call audio_begin "{\"mime\":\"${2:-audio/wav}\",\"size\":$size}" | tr -d '"')
  rm -f "$WORK"/part.*
  split -b 8388608 -d -a 3 "$1" "$WORK/part."
  for part in "$WORK"/part.*; do
    curl -s -o /dev/null -H "X-Ksrn-Token: $TOKEN" -H 'Content-Type: application/octet-stream' -H "x-upload: $id" \
      --data-binary @"$part" "$B/__ksrn/invoke/audio_chunk" || fail "chunk of $1"
  done
  call audio_end "{\"upload\":\"$id\",\"size\":$size}"
}

# same_song ID FILE: the store's bytes under ID equal the file.
same_song() {
  call audio_get "{\"id\":\"$1\"}" >/dev/null
  cmp -s "$WORK/raw" "$2" || fail "song $1 differs from $2"
}

# key_name FILE: the autosave file name of a song, "<16 hex content key>-<length>.bin".
key_name() {
  python3 - "$1" <<'PY'
import sys
b = open(sys.argv[1], "rb").read()
h, m = 0xCBF29CE484222325, (1 << 64) - 1
for x in b:
    h = ((h ^ x) * 0x100000001B3) & m
n = len(b)
h ^= ((n << 17) | (n >> 47)) & m
print(f"{h:016x}-{n}.bin")
PY
}
