#!/usr/bin/env bash
# Show fetch between real instances in network namespaces: a follower with another show fetches the
# leader's show and its missing song, gets "backup-show", applies it, and then both announce the same show;
# a scripted leader whose song arrives short or altered leaves the follower in the matching error state.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/backup-lib.sh"

ns_new l 10.77.0.1
ns_new f 10.77.0.2
# A show answer dripped by a hostile leader ends the follower's fetch after this long, and the whole sync
# of a leader that sends its many songs slowly, each in its own time, after the second.
export KSRN_TEST_SHOW_DEADLINE_MS=3000
export KSRN_TEST_SYNC_DEADLINE_MS=5000
host_start l
host_start f

# The leader's show names one song it holds.
head -c 3000 /dev/urandom >"$WORK/song.bin"
UPLOAD=$(call l audio_begin '{"mime":"audio/wav","size":3000}' | json j)
in_ns l curl -sf -H "X-Ksrn-Token: $TOKEN" -H "X-Upload: $UPLOAD" -H "Content-Type: application/octet-stream" \
  --data-binary @"$WORK/song.bin" "http://127.0.0.1:$HOST_PORT/__ksrn/invoke/audio_chunk" >/dev/null
SONG=$(call l audio_end "{\"upload\":\"$UPLOAD\",\"size\":3000}" | json j)
light() { python3 -c "import json,sys; print(json.dumps({'light': json.dumps({'v':3,'project':json.loads(sys.argv[1])}), 'keep': sys.argv[2:]}))" "$@"; }
call l backup_set_config '{"config":{"enabled":true,"group":"Stage","role":1,"name":"Leader"}}' >/dev/null
call l session_put_light "$(light "{\"name\":\"Lead show\",\"clips\":[\"@@AUDIO:$SONG@@\"]}" "$SONG")" >/dev/null
call f backup_set_config '{"config":{"enabled":true,"group":"Stage","role":2,"name":"Follower"}}' >/dev/null
call f session_put_light "$(light '{"name":"Other show"}')" >/dev/null

got_show() { grep -q '^event: backup-show' "$WORK/f.events" || grep -q '"backup-show"' "$WORK/f.events"; }
wait_for "backup-show on the follower" 15 got_show
PAYLOAD=$(python3 - "$WORK/f.events" <<'PY'
import json, sys
lines = open(sys.argv[1]).read().splitlines()
for i, line in enumerate(lines):
    if "backup-show" in line:
        for data in lines[i:i + 4]:
            if data.startswith("data:"):
                d = json.loads(data[5:])
                print(json.dumps(d.get("payload", d)))
                sys.exit(0)
sys.exit(1)
PY
) || fail "no backup-show payload: $(head -c 2000 "$WORK/f.events")"
echo "$PAYLOAD" | json 'list(j.keys()) == ["from","light","sh","songs"] and j["from"] == "Leader" and j["songs"] == 1' |
  grep -q True || fail "backup-show payload: $PAYLOAD"
call f backup_status '{}' | json 'j["sync"]' | grep -q "'state': 'received'" || fail "sync state after the fetch"
# The song arrived whole under the follower's own id, which the fetched show now names.
NEW_ID=$(echo "$PAYLOAD" | json 'json.loads(j["light"])["project"]["clips"][0][8:-2]' 2>/dev/null ||
  echo "$PAYLOAD" | python3 -c "import json,sys; j=json.load(sys.stdin); print(json.loads(j['light'])['project']['clips'][0][8:-2])")
in_ns f curl -sf -H "X-Ksrn-Token: $TOKEN" -H "Content-Type: application/json" -d "{\"id\":\"$NEW_ID\"}" \
  "http://127.0.0.1:$HOST_PORT/__ksrn/invoke/audio_get" >"$WORK/fetched.bin"
cmp -s "$WORK/song.bin" "$WORK/fetched.bin" || fail "the fetched song differs"

# The front end's part: apply the show, push it, report it applied. Both then announce one show.
SH=$(echo "$PAYLOAD" | json 'j["sh"]')
call f session_put_light "$(echo "$PAYLOAD" | python3 -c "import json,sys; j=json.load(sys.stdin); print(json.dumps({'light': j['light'], 'keep': []}))")" >/dev/null
call f backup_applied "{\"sh\":\"$SH\",\"from\":\"Leader\"}" >/dev/null
same_show() { call "$1" backup_status '{}' | json '[p["sameShow"] for p in j["peers"]] == [True]' | grep -q True; }
wait_for "the leader sees the same show" 5 same_show l
wait_for "the follower sees the same show" 5 same_show f
call f backup_status '{}' | json 'j["sync"]' | grep -q "'state': 'applied'" || fail "sync state after applying"

# Scripted leaders whose song is one byte short, or altered: the follower ends in the error state.
ns_new s 10.77.0.5
call l backup_set_config '{"config":{"enabled":false}}' >/dev/null
for mode in short altered; do
  spawn_in s python3 "$HERE/../fixtures/backup/fake_leader.py" Stage 10.77.0.2 40405 $mode
  FAKE=$!
  CLEANUP_PIDS+=("$FAKE")
  want=$([ $mode = short ] && echo incomplete || echo damaged)
  fetch_error() { call f backup_status '{}' | json 'j["sync"]' | grep -q "song [0-9a-f]*-2048 $want"; }
  wait_for "the $want song's error" 25 fetch_error  # one leader hash is fetched again only after 10 s
  call f backup_status '{}' | json 'j["sync"]["state"] == "error" and j["sync"]["from"] == "Fake" and list(j["sync"]) == ["error","from","state"]' |
    grep -q True || fail "sync state: $(call f backup_status '{}' | json 'j["sync"]')"
  kill -9 $FAKE
  wait $FAKE 2>/dev/null || true
done

# Hostile leaders: each answer ends the fetch in the error state with its own text, and the follower goes on
# answering (texts that are no UTF-8 arrive with the bytes replaced). A head without end, of endless lines or
# one endless line, is refused once it is longer than any show service's: the follower's peak memory grows by
# far less than the hundreds of megabytes such a leader sends within the fetch's time.
peak_kb() { sed -n 's/^VmHWM:\s*\([0-9]*\) kB$/\1/p' "/proc/${HOST_PID[f]}/status"; }
PEAK_BEFORE=$(peak_kb)
for mode in badutf8 badreason drip hugesong manysongs endlesshead endlessline; do
  spawn_in s python3 "$HERE/../fixtures/backup/fake_leader.py" Stage 10.77.0.2 40405 $mode
  FAKE=$!
  CLEANUP_PIDS+=("$FAKE")
  case $mode in
    badutf8) want='^\[json.exception.parse_error.101\] .*\\ufffd' ;;
    badreason) want='^HTTP/1.[01] 404 \\ufffd$' ;;
    drip) want='^answer too slow$' ;;
    hugesong) want='^song 00000000000000ab-18446744073709551615 too large$' ;;
    manysongs) want='^sync too slow$' ;;
    endlesshead | endlessline) want='^bad reply$' ;;
  esac
  sync_error() { call f backup_status '{}' | json 'json.dumps(j["sync"]["error"]) [1:-1] if j["sync"]["state"] == "error" else ""' | grep -q -- "$want"; }
  wait_for "the $mode leader's error" 25 sync_error
  kill -9 $FAKE
  wait $FAKE 2>/dev/null || true
done
GROWTH=$(( ($(peak_kb) - PEAK_BEFORE) / 1024 ))
[ "$GROWTH" -lt 64 ] || fail "the follower's peak memory grew by $GROWTH MiB under hostile leaders"
state=$(cut -d' ' -f3 "/proc/${HOST_PID[f]}/stat" 2>/dev/null || echo gone)
[ "$state" != Z ] && [ "$state" != gone ] || fail "the follower's process ended"
echo "backup-show: all checks passed"
