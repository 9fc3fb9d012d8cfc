#!/usr/bin/env bash
# The web remote over real HTTP with curl: every route's answer, content type and caching, the access key,
# command delivery, bad requests, a busy port, and the port freed after web_stop.
set -euo pipefail
. "$(dirname "$0")/remote-lib.sh"

PORT=$(free_port)
ADDR=$(call web_start "{\"port\":$PORT}")
case "$ADDR" in "\"http://"*":$PORT\"") ;; *) fail "web_start answered $ADDR" ;; esac
expect_eq "$(call web_start "{\"port\":$PORT}")" "$ADDR" "second start on the running port"
KEY=$(call web_diag '{}' | python3 -c 'import json,sys;print(json.load(sys.stdin)["key"])')
[ ${#KEY} -ge 32 ] || fail "no key in web_diag"
[ "$(stat -c %a "$XDG_DATA_HOME/com.vantorel.kestrune/web-key")" = 600 ] || fail "key file is not owner-only"
B="http://127.0.0.1:$PORT"

# status content-type cache-control for a target
head_of() { curl -s -o "$WORK/body" -D "$WORK/head" "$@" >/dev/null; tr -d '\r' <"$WORK/head"; }
hdr() { grep -i "^$1:" | head -1 | cut -d' ' -f2-; }
check() {  # target status type cache
  local h; h=$(head_of "$B$1" -H 'User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)')
  expect_eq "$(echo "$h" | head -1 | cut -d' ' -f2)" "$2" "status of $1"
  expect_eq "$(echo "$h" | hdr Content-Type)" "$3" "type of $1"
  expect_eq "$(echo "$h" | hdr Cache-Control)" "$4" "caching of $1"
}
check / 200 "text/html; charset=utf-8" no-store
check /anything/else 200 "text/html; charset=utf-8" no-store
check /review 200 "text/html; charset=utf-8" no-store
grep -q '<body class="review">' "$WORK/body" || fail "review page lacks its body class"
check /tc 403 text/plain no-store
check /clock 403 text/plain no-store
check "/clock?k=wrong" 403 text/plain no-store
check "/tc?k=$KEY" 200 application/json no-store
grep -qE '^\{"tc":"[0-9]{2,}:[0-9]{2}:[0-9]{2}:[0-9]{2}"\}$' "$WORK/body" || fail "tc body $(cat "$WORK/body")"
check "/clock?k=$KEY" 200 application/json no-store
python3 -c 'import json,sys;c=json.load(open(sys.argv[1]));assert list(c)[:5]==["frame","pos","fps","running","src"],c' "$WORK/body"
check /favicon.ico 404 text/plain no-store
check /font/montserrat-latin.woff2?v=2 200 font/woff2 "public, max-age=86400"
expect_eq "$(stat -c %s "$WORK/body")" 37956 "latin font size"
check /font/Montserrat-latin.woff2 404 text/plain no-store
check /state 403 text/plain no-store
check "/state?k=$KEY" 200 application/json no-cache
expect_eq "$(cat "$WORK/body")" "{\"clock\":$(curl -s "$B/clock?k=$KEY" | python3 -c 'import sys;print(sys.stdin.read()[:0])')$(sed -n 's/^{"clock":\(.*\),"app":.*$/\1/p' "$WORK/body"),\"app\":{\"fps\":30,\"off\":0,\"mode\":\"stopped\",\"folders\":[]}}" "initial state"
check /win/kestrune-resolume-firewall.bat?x=1 200 application/octet-stream no-store
grep -qi '^Content-Disposition: attachment; filename="Kestrune-Resolume-Firewall.bat"' "$WORK/head" || fail "no attachment header"
python3 - "$WORK/body" <<'PY' || fail "script lines are not CRLF"
import sys
b = open(sys.argv[1], 'rb').read()
assert b.count(b'\n') > 50 and b.count(b'\n') == b.count(b'\r\n'), 'bare LF'
PY
check /win/other.bat 404 text/plain no-store

# The set-up page escapes the Host header and names the peer.
curl -s "$B/win" -H 'Host: <b>x</b>:80' >"$WORK/win"
grep -q '&lt;b&gt;x&lt;/b&gt;' "$WORK/win" || fail "Host not escaped on /win"
! grep -q '<b>x</b>' "$WORK/win" || fail "Host inserted as HTML"
grep -q 'class=warn' "$WORK/win" || fail "a request from this computer should get the warning"

# Commands: refused without the key, delivered in order with it.
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$B/cmd?action=stop")" 403 "cmd without key"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$B/cmd?action=stop&k=wrong")" 403 "cmd with a wrong key"
expect_eq "$(curl -s "$B/cmd?k=$KEY&action=play&action=folder%3Af1")" ok "cmd answer"
expect_eq "$(curl -s -H "X-Ksrn-Key: $KEY" "$B/cmd?action=a+b&action=$(head -c 300 /dev/zero | tr '\0' x)")" ok "cmd with header key"
drain_events 1
expect_eq "$(grep -c 'EVENT web-remote-cmd' "$EVENTS")" 3 "delivered commands"
expect_eq "$(grep 'EVENT web-remote-cmd' "$EVENTS" | cut -d' ' -f3- | tr '\n' '|')" '"play"|"folder:f1"|"a b"|' "command order"

# State pushed by the front end comes back as it was given.
call web_set_state '{"json":"{\"folders\":[{\"id\":\"f1\",\"name\":\"<i>x</i>\"}]}"}' >/dev/null
curl -s "$B/state?k=$KEY" | grep -q '"app":{"folders":\[{"id":"f1","name":"<i>x</i>"}\]}}$' || fail "pushed state not served"

# A poll that revalidates its copy downloads nothing until the state changes, then the new state.
ETAG=$(head_of "$B/state?k=$KEY" | hdr ETag)
[ -n "$ETAG" ] || fail "no ETag on /state"
expect_eq "$(curl -s -o "$WORK/body" -w '%{http_code} %{size_download}' -H "If-None-Match: $ETAG" "$B/state?k=$KEY")" "304 0" "unchanged state"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $ETAG" "$B/state")" 403 "validator without the key"
call web_set_state '{"json":"{\"folders\":[]}"}' >/dev/null
expect_eq "$(curl -s -w ' %{http_code}' -H "If-None-Match: $ETAG" "$B/state?k=$KEY" | sed 's/.*"app"://')" '{"folders":[]}} 200' "changed state"
call web_set_state '{"json":"{\"folders\":[{\"id\":\"f1\",\"name\":\"<i>x</i>\"}]}"}' >/dev/null

# Bad requests: 4xx or the page, never a crash.
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$B/$(head -c 20000 /dev/zero | tr '\0' a)")" 414 "huge target"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' -X POST --data-binary @<(head -c 200000 /dev/zero) "$B/state?k=$KEY")" 413 "huge body"
printf 'GARBAGE\r\n\r\n' | timeout 5 curl -s -o /dev/null telnet://127.0.0.1:$PORT || true
printf 'GET /%%zz%%%%?action=%%ff HTTP/1.1\r\nHost: \x01\xff\r\n\r\n' | timeout 3 curl -s telnet://127.0.0.1:$PORT >/dev/null || true
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' -H "Host: $(head -c 6000 /dev/zero | tr '\0' h)" "$B/")" 200 "long Host"
expect_eq "$(curl -s "$B/cmd?k=$KEY&action=%E2%82")" ok "broken UTF-8 command"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$B/clock?k=$KEY")" 200 "still serving after bad requests"
# A chunked body without end and a head of endless lines are cut at their bounds (status 400) long before
# their 200 MB and one million lines have been sent.
ENDLESS="$KSRN_SOURCE_DIR/tests/fixtures/endless_request.py"
python3 "$ENDLESS" "$PORT" chunked /clock 200 >/dev/null || fail "a chunked body of 200 MB was taken whole"
python3 "$ENDLESS" "$PORT" lines /clock 1000 >/dev/null || fail "a head of a million lines was taken whole"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$B/clock?k=$KEY")" 200 "still serving after endless bodies"

# The client table saw the iPhone user agent.
call web_diag '{}' | python3 -c '
import json,sys
d = json.load(sys.stdin)
assert d["running"] is True and d["port"] == '"$PORT"', d
c = [x for x in d["clients"] if x["ip"] == "127.0.0.1"]
assert c and c[0]["device"] == "iphone" and c[0]["local"] is True and c[0]["hits"] > 10, d["clients"]
assert list(d) == ["running", "port", "ifaces", "clients", "firewall", "key"], list(d)
' || fail "web_diag"
expect_eq "$(call web_selftest "{\"port\":$PORT}")" "$ADDR" "selftest"

# A busy port is reported after the tries; the running server stays.
BUSY=$(free_port)
python3 -c 'import socket,sys,time;s=socket.socket();s.bind(("0.0.0.0",int(sys.argv[1])));s.listen();open(sys.argv[2],"w").close();time.sleep(5)' "$BUSY" "$WORK/busy" &
for _ in $(seq 100); do [ -e "$WORK/busy" ] && break; sleep 0.05; done
expect_eq "$(call web_start "{\"port\":$BUSY}")" "ERROR could not start web server on port $BUSY: Address already in use (os error 98)" "busy port"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$B/clock?k=$KEY")" 200 "old server kept after a failed move"
expect_eq "$(call web_start '{"port":0}')" "ERROR port 0 is not valid" "port 0"

# After web_stop the port is free at once.
expect_eq "$(call web_stop '{}')" null "web_stop"
python3 -c 'import socket,sys;s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1);s.bind(("0.0.0.0",int(sys.argv[1])))' "$PORT" || fail "port still held after web_stop"
case "$(call web_selftest "{\"port\":$PORT}")" in "ERROR no TCP connection to port $PORT (server not listening?)") ;; *) fail "selftest after stop" ;; esac
echo "remote-http: all checks passed"
