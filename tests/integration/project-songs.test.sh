#!/usr/bin/env bash
# Songs and project files through the real binary with curl: a 20 MB upload in the front end's chunks, a project
# saved with its song embedded and read back by a fresh process, and saves whose fsync or rename fails (strace).
set -euo pipefail
. "$(dirname "$0")/host-lib.sh"

start_host
head -c 20000000 /dev/urandom >"$WORK/song"

# The upload answers the running totals, then the store id; the same bytes again answer that id.
ID=$(call audio_begin '{"mime":"audio/wav","size":20000000}')
expect_eq "$ID" '"u1"' "first upload id"
split -b 8388608 -d -a 3 "$WORK/song" "$WORK/part."
TOTALS=""
for part in "$WORK"/part.*; do
  TOTALS+=$(curl -s -H "X-Ksrn-Token: $TOKEN" -H 'Content-Type: application/octet-stream' -H 'x-upload: u1' \
    --data-binary @"$part" "$B/__ksrn/invoke/audio_chunk")" "
done
expect_eq "$TOTALS" "8388608 16777216 20000000 " "running totals"
expect_eq "$(call audio_end '{"upload":"u1","size":20000000}')" '"a1"' "store id"
same_song a1 "$WORK/song"
expect_eq "$(call audio_info '{"id":"a1"}')" '{"mime":"audio/wav","size":20000000}' "audio_info"
expect_eq "$(upload "$WORK/song")" '"a1"' "identical bytes uploaded again"

# A wrong size discards the upload.
call audio_begin '{"mime":"audio/wav","size":20000001}' >/dev/null
curl -s -o /dev/null -H "X-Ksrn-Token: $TOKEN" -H 'Content-Type: application/octet-stream' -H 'x-upload: u3' \
  --data-binary @"$WORK/part.000" "$B/__ksrn/invoke/audio_chunk"
expect_eq "$(call audio_end '{"upload":"u3","size":20000001}')" "ERROR upload incomplete: got 8388608 of 20000001" "short upload"
expect_eq "$(call audio_end '{"upload":"u3","size":0}')" "ERROR unknown upload u3" "discarded upload"

# Save: the stored song embedded as a data URL, the unknown one reported, a short data URL kept as it is.
SHORT="data:audio/wav;base64,$(head -c 2025 /dev/zero | tr '\0' A)"
[ ${#SHORT} = 2047 ] || fail "short data URL is ${#SHORT} bytes"
LIGHT="{\"projectName\":\"Songs \\\"1\\\"\",\"clips\":{\"c1\":{\"audio\":\"@@AUDIO:a1@@\"},\"c2\":{\"audio\":\"@@AUDIO:a77@@\"},\"c3\":{\"audio\":\"$SHORT\"}}}"
ARGS=$(python3 -c 'import json,sys;print(json.dumps({"path":sys.argv[1],"light":sys.argv[2]}))' "$WORK/show.ksrn" "$LIGHT")
SAVED=$(call save_project_file "$ARGS")
BYTES=$(stat -c %s "$WORK/show.ksrn")
expect_eq "$SAVED" "{\"bytes\":$BYTES,\"missing\":[\"a77\"]}" "save answer"
python3 - "$WORK/show.ksrn" "$WORK/embedded.b64" "$SHORT" <<'PY' || fail "saved project"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
clips = doc["clips"]
head, _, data = clips["c1"]["audio"].partition(",")
assert head == "data:audio/wav;base64", head
open(sys.argv[2], "w").write(data)
assert clips["c2"]["audio"] is None, clips["c2"]
assert clips["c3"]["audio"] == sys.argv[3]
assert doc["projectName"] == 'Songs "1"'
PY
base64 -d "$WORK/embedded.b64" | cmp -s - "$WORK/song" || fail "the data URL does not decode to the song"

# A fresh process reads it back: the song in its store under a placeholder, the short data URL untouched.
stop_host
start_host
call read_project_file "{\"path\":\"$WORK/show.ksrn\"}" >/dev/null
LOADED=$(python3 - "$WORK/raw" "$SHORT" <<'PY'
import json, re, sys
text = json.load(open(sys.argv[1]))
doc = json.loads(text)
clips = doc["clips"]
assert clips["c2"]["audio"] is None and clips["c3"]["audio"] == sys.argv[2], clips
m = re.fullmatch(r"@@AUDIO:(a[0-9]+)@@", clips["c1"]["audio"])
assert m, clips["c1"]
print(m.group(1))
PY
) || fail "read_project_file"
same_song "$LOADED" "$WORK/song"

# Fault injection on the running process. with_faults ARGS...: strace attached until the next call is done.
with_faults() {
  strace -qq -f -p "$HOST_PID" -o /dev/null "$@" &
  STRACE_PID=$!
  sleep 1  # attached to every thread
}
end_faults() { kill "$STRACE_PID" 2>/dev/null || true; wait "$STRACE_PID" 2>/dev/null || true; }
tmp_files() { find "$WORK" -maxdepth 1 -name '*.tmp' | wc -l; }

cp "$WORK/show.ksrn" "$WORK/before.ksrn"
SMALL=$(python3 -c 'import json,sys;print(json.dumps({"path":sys.argv[1],"light":"{\"clips\":{}}"}))' "$WORK/show.ksrn")
with_faults -e trace='/^f(data)?sync$' -e inject='/^f(data)?sync$:error=EIO'
ANSWER=$(call save_project_file "$SMALL")
end_faults
expect_eq "$ANSWER" "ERROR write failed: Input/output error (os error 5)" "failing fsync"
cmp -s "$WORK/show.ksrn" "$WORK/before.ksrn" || fail "a failed save changed the old file"
expect_eq "$(tmp_files)" 0 "temporary files after a failed fsync"

# A rename that fails falls back to writing the file directly, then drops the temporary copy.
with_faults -e trace='/^rename' -e inject='/^rename:error=EXDEV'
ANSWER=$(call save_project_file "$SMALL")
end_faults
expect_eq "$ANSWER" '{"bytes":12,"missing":[]}' "save after a failed rename"
expect_eq "$(cat "$WORK/show.ksrn")" '{"clips":{}}' "directly written file"
expect_eq "$(tmp_files)" 0 "temporary files after the direct write"
echo "project-songs: all checks passed"
