#!/usr/bin/env bash
# "kestrune --selftest": the report's exact form on standard output, the report file in TMPDIR written over a
# planted link without following it, status 0; the switch counts after a project path too; a test build
# with one broken check reports "RESULT: FAILURES" with status 1.
set -euo pipefail
WORK=$(mktemp -d /tmp/ksrn-cues-selftest-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Checks one run: status, printed form, and that the file holds exactly the printed report.
check_run() {
  local what=$1 want_status=$2 out=$3 status=$4
  [ "$status" -eq "$want_status" ] || { cat "$out" >&2; fail "$what: status $status, expected $want_status"; }
  local report="$WORK/Kestrune-selftest.txt"
  [ -f "$report" ] && [ ! -L "$report" ] || fail "$what: no report file"
  local n
  n=$(wc -l <"$out")
  [ "$n" -eq 12 ] || { cat "$out" >&2; fail "$what: $n lines printed, expected 12"; }
  head -n 10 "$out" | cmp -s - "$report" || fail "$what: printed report differs from the file"
  sed -n 11p "$out" | grep -qx '' || fail "$what: no blank line after the report"
  sed -n 12p "$out" | grep -qxF "(report: $report)" || fail "$what: report path line: $(sed -n 12p "$out")"
  sed -n 1p "$out" | grep -qE '^Kestrune 3\.1\.1 selftest — [^ ]+ [^ ]+ — [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC$' ||
    fail "$what: header $(sed -n 1p "$out")"
  local i=2
  for name in "ltc decode" "cue engine" "autosave write" "osc send" "backup socket" "network"; do
    sed -n "${i}p" "$out" | grep -qE "^(OK    |FAIL  )$name  " || fail "$what: line $i is not the $name check"
    i=$((i + 1))
  done
  sed -n 8p "$out" | grep -q '^INFO  audio inputs (' || fail "$what: no audio INFO line"
  sed -n 9p "$out" | grep -q '^INFO  midi inputs: ' || fail "$what: no MIDI INFO line"
}

# A link planted where the report goes must be replaced, not followed.
echo "precious" >"$WORK/victim"
ln -s "$WORK/victim" "$WORK/Kestrune-selftest.txt"
status=0
TMPDIR="$WORK" HOME="$WORK" "${KSRN_BIN:?}" --selftest >"$WORK/out1" 2>"$WORK/err1" || status=$?
check_run "--selftest" 0 "$WORK/out1" "$status"
grep -qx 'RESULT: ALL OK' "$WORK/out1" || fail "no RESULT: ALL OK"
[ "$(cat "$WORK/victim")" = precious ] || fail "the report followed the planted link"

status=0
TMPDIR="$WORK" HOME="$WORK" "$KSRN_BIN" "$WORK/show.ksrn" --selftest >"$WORK/out2" 2>"$WORK/err2" || status=$?
check_run "project path, then --selftest" 0 "$WORK/out2" "$status"

status=0
TMPDIR="$WORK" HOME="$WORK" "${KSRN_BUILD_DIR:?}/tests/ksrn_selftest_broken" >"$WORK/out3" 2>"$WORK/err3" || status=$?
check_run "broken check" 1 "$WORK/out3" "$status"
grep -qx 'FAIL  cue engine  broken in this test build' "$WORK/out3" || fail "the broken check is not reported"
grep -qx 'RESULT: FAILURES' "$WORK/out3" || fail "no RESULT: FAILURES"
echo "cues-selftest: ok"
