# Shared by the web remote's shell tests: runs the stand-in host as a coprocess and talks to it.
# Not a test itself (no .test.sh ending).
HARNESS="${KSRN_BUILD_DIR:?}/tests/ksrn_remote_harness"
WORK="$(mktemp -d /tmp/ksrn-remote-it-XXXXXX)"
export XDG_DATA_HOME="$WORK/data"
trap 'exec 3>&- 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT

# Plain descriptors (not a coprocess), so command substitutions can talk to the host too.
mkfifo "$WORK/in" "$WORK/out"
"$HARNESS" <"$WORK/in" >"$WORK/out" 2>"$WORK/harness.err" &
exec 3>"$WORK/in" 4<"$WORK/out"
EVENTS="$WORK/events"
: >"$EVENTS"

# call NAME JSON: prints the answer's JSON (or "ERROR text"); events seen meanwhile go to $EVENTS.
call() {
  echo "$1 $2" >&3
  local line
  while IFS= read -r -t 15 line <&4; do
    case "$line" in
      "ANSWER $1 "*) echo "${line#ANSWER $1 }"; return 0 ;;
      "ERROR $1 "*) echo "ERROR ${line#ERROR $1 }"; return 0 ;;
      EVENT*) echo "$line" >>"$EVENTS" ;;
    esac
  done
  echo "no answer to $1" >&2
  return 1
}

# drain_events SECONDS: reads event lines for a while.
drain_events() {
  local line
  while IFS= read -r -t "$1" line <&4; do
    case "$line" in EVENT*) echo "$line" >>"$EVENTS" ;; esac
  done
  return 0
}

free_port() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected [$2], got [$1]"; }
