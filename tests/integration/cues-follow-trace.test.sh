#!/usr/bin/env bash
# The follow trace through the replay tool: with TC_DEBUG_FOLLOW naming a file, the file is created (an old
# one emptied) and gets one "F ..." line per drift check, each stamped with seconds since the first line;
# without the variable no file appears.
set -euo pipefail
REPLAY="${KSRN_BUILD_DIR:?}/ksrn_replay"
FIX="${KSRN_SOURCE_DIR:?}/tests/fixtures/cues/replay"
WORK=$(mktemp -d /tmp/ksrn-follow-trace-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "stale line" >"$WORK/trace.txt"
TC_DEBUG_FOLLOW="$WORK/trace.txt" "$REPLAY" --no-send "$FIX/follows.json" "$FIX/follows.script" >"$WORK/out.jsonl" ||
  fail "replay failed"
grep -q "stale line" "$WORK/trace.txt" && fail "the trace file was not emptied"
[ -s "$WORK/trace.txt" ] || fail "no trace lines"
pattern='^[0-9]+\.[0-9]{4} F [^ ]+ f=-?[0-9]+ xf=-?[0-9]+\.[0-9]{3} sm=(true|false) off=(inf|-?[0-9]+\.[0-9]{4}) tol=[0-9]+\.[0-9]{4} again=(true|false) per=(true|false) ref=(true|false) rs=(true|false) rough=(true|false) unsure=(true|false)$'
bad=$(grep -Evc "$pattern" "$WORK/trace.txt" || true)
[ "$bad" = 0 ] || { grep -Ev "$pattern" "$WORK/trace.txt" | head -3 >&2; fail "$bad lines not in the trace format"; }
head -1 "$WORK/trace.txt" | grep -q '^0\.0000 F c ' || fail "first line: $(head -1 "$WORK/trace.txt")"
# The hard correction 21 ms late shows as again=true with the drift it measured.
grep -q ' f=15 .* off=0\.0210 tol=0\.0080 again=true' "$WORK/trace.txt" || fail "no line for the corrected drift at frame 15"

# Without the variable: nothing is written anywhere.
(cd "$WORK" && env -u TC_DEBUG_FOLLOW "$REPLAY" --no-send "$FIX/follows.json" "$FIX/follows.script" >/dev/null)
[ "$(ls "$WORK" | wc -l)" = 2 ] || fail "a file appeared without TC_DEBUG_FOLLOW: $(ls "$WORK")"
echo "cues-follow-trace: $(wc -l <"$WORK/trace.txt") trace lines"
