#!/usr/bin/env bash
# The autosave through the real binary: the files of a flushed session named by their content keys, a process
# killed with SIGKILL right after or in the middle of an autosave restarts with the session and its songs
# byte-identical, a torn "project.json" restores the previous copy, and four starts without a clean boot set
# the project aside.
set -euo pipefail
. "$(dirname "$0")/host-lib.sh"

# push N IDS...: session_put_light with a light session text of project "Show N" naming the given songs, which
# it keeps.
push() {
  local args
  args=$(python3 -c 'import json,sys
n, ids = sys.argv[1], sys.argv[2:]
clips = {f"c{i}": {"audio": f"@@AUDIO:{a}@@"} for i, a in enumerate(ids)}
light = {"v": 3, "at": 1, "path": None, "dirty": True, "project": {"projectName": "Show " + n, "clips": clips}}
print(json.dumps({"light": json.dumps(light, separators=(",", ":")), "keep": ids}))' "$@")
  expect_eq "$(call session_put_light "$args")" null "session_put_light"
}
# restored: autosave_load's answer checked: no song missing, every song byte-identical to its file; prints
# "<fromPrev> <project name>". Songs are named "song-<projectName's number>-<index>" in $WORK.
restored() {
  call autosave_load '{}' >/dev/null
  python3 - "$WORK/raw" <<'PY' >"$WORK/restored" || fail "autosave_load answered $(cat "$WORK/raw")"
import json, re, sys
a = json.load(open(sys.argv[1]))
assert a is not None, "nothing restored"
assert list(a) == ["at", "fromPrev", "light", "missing"], list(a)
assert a["missing"] == [], a["missing"]
light = json.loads(a["light"])
name = light["project"]["projectName"]
print(str(a["fromPrev"]).lower(), name.split()[1])
for key, clip in light["project"]["clips"].items():
    print(key[1:], re.fullmatch(r"@@AUDIO:(a[0-9]+)@@", clip["audio"]).group(1))
PY
  local head n i id
  head=$(head -1 "$WORK/restored")
  n=${head#* }
  while read -r i id; do same_song "$id" "$WORK/song-$n-$i"; done < <(tail -n +2 "$WORK/restored")
  echo "$head"
}
# songs N COUNT SIZE: makes and uploads COUNT songs for session N, prints their store ids.
songs() {
  local i ids=""
  for i in $(seq 0 $(($2 - 1))); do
    head -c "$3" /dev/urandom >"$WORK/song-$1-$i"
    ids+="$(upload "$WORK/song-$1-$i" | tr -d '"') "
  done
  echo "$ids"
}

start_host
expect_eq "$(call autosave_load '{}')" null "nothing to restore at the first start"

# Two songs and a state, flushed: the files named by the songs' content keys.
IDS=$(songs 1 2 300000)
# shellcheck disable=SC2086
push 1 $IDS
expect_eq "$(call autosave_put_state '{"state":"{\"v\":1,\"zoom\":2}"}')" null "autosave_put_state"
expect_eq "$(call autosave_flush '{}')" true "autosave_flush"
for f in project.json state.json "audio/$(key_name "$WORK/song-1-0")" "audio/$(key_name "$WORK/song-1-1")"; do
  [ -f "$AUTOSAVE/$f" ] || fail "no $f after the flush: $(ls -R "$AUTOSAVE")"
done
cmp -s "$AUTOSAVE/audio/$(key_name "$WORK/song-1-0")" "$WORK/song-1-0" || fail "song file differs"
expect_eq "$(cat "$AUTOSAVE/state.json")" '{"v":1,"zoom":2}' "state.json"
[ ! -e "$AUTOSAVE/project.prev.json" ] || fail "a previous copy after the first write"

# A second push makes the previous copies.
IDS2="$IDS$(songs 2 1 200000)"
# Session 2 names the two songs of session 1 and then its own new one.
mv "$WORK/song-2-0" "$WORK/song-2-2"
cp "$WORK/song-1-0" "$WORK/song-2-0"
cp "$WORK/song-1-1" "$WORK/song-2-1"
# shellcheck disable=SC2086
push 2 $IDS2
call autosave_put_state '{"state":"{\"v\":1,\"zoom\":3}"}' >/dev/null
expect_eq "$(call autosave_flush '{}')" true "second flush"
[ -f "$AUTOSAVE/project.prev.json" ] && [ -f "$AUTOSAVE/state.prev.json" ] || fail "no previous copies: $(ls "$AUTOSAVE")"

# Killed right after the autosave: the new process restores the whole session.
stop_host KILL
start_host
expect_eq "$(restored)" "false 2" "restore after SIGKILL"
expect_eq "$(call autosave_load_state '{}')" '"{\"v\":1,\"zoom\":3}"' "state after SIGKILL"
call autosave_boot_ok '{}' >/dev/null

# Killed while an autosave of a new session with a new song is being written: the restart finds the new
# session or the one before it, whole, with every song.
LAST=2
for round in 3 4 5 6 7; do
  IDS=$(songs "$round" 2 4000000)
  # shellcheck disable=SC2086
  push "$round" $IDS
  sleep "0.0$((RANDOM % 10))"
  stop_host KILL
  start_host
  GOT=$(restored)
  case "$GOT" in "false $round" | "false $LAST") ;; *) fail "round $round restored [$GOT]" ;; esac
  LAST=${GOT#* }
  call autosave_boot_ok '{}' >/dev/null
done

# A torn "project.json" restores the previous copy.
IDS=$(songs 8 1 100000)
push 8 $IDS
expect_eq "$(call autosave_flush '{}')" true "flush before the tear"
IDS=$(songs 9 1 100000)
push 9 $IDS
expect_eq "$(call autosave_flush '{}')" true "flush of the torn session"
stop_host KILL
truncate -s $(($(stat -c %s "$AUTOSAVE/project.json") / 2)) "$AUTOSAVE/project.json"
start_host
expect_eq "$(restored)" "true 8" "restore from the previous copy"
call autosave_boot_ok '{}' >/dev/null
stop_host KILL

# Four starts without a clean boot: the fourth sets the project aside.
for start in 1 2 3; do
  start_host
  [ "$(call autosave_load '{}')" != null ] || fail "start $start restored nothing"
  stop_host KILL
done
start_host
expect_eq "$(call autosave_load '{}')" null "fourth start without a clean boot"
ASIDE=$(call autosave_status '{}' | python3 -c 'import json,sys;print(json.load(sys.stdin)["setAside"])')
case "$ASIDE" in "$AUTOSAVE"/crashed-*) ;; *) fail "setAside is [$ASIDE]" ;; esac
[ -f "$ASIDE/project.json" ] && [ -d "$ASIDE/audio" ] || fail "the set-aside folder lacks the project"
[ -d "$AUTOSAVE/audio" ] && [ ! -e "$AUTOSAVE/project.json" ] || fail "autosave folder after the set-aside"
expect_eq "$(cat "$AUTOSAVE/boot.json")" 0 "boot counter after the set-aside"
echo "project-autosave: all checks passed"
