#!/usr/bin/env bash
# Project save and load of a large song against coreutils: `base64 song > out` plus `sync` for the save,
# `base64 -d` for the load. Prints throughput ratios (goal: save at least 0.8 of the reference) and the
# peak memory above the song the process already holds (goal: one extra copy at most when saving). With
# KSRN_BENCH_BEFORE set to the bench_project_io of an earlier build, its figures are printed first, against
# the same reference timings.
set -eu
cd "$(dirname "$0")/.."
MB="${KSRN_BENCH_SONG_MB:-500}"
BIN=build/bench/bench_project_io
[ -x "$BIN" ] || { echo "project_save: $BIN not built"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c "$((MB << 20))" /dev/urandom > "$work/song"
secs() { local s e; s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
enc=$(secs bash -c "base64 -w0 '$work/song' > '$work/out' && sync '$work/out'")
dec=$(secs bash -c "base64 -d '$work/out' > /dev/null")
rm -f "$work/song" "$work/out"
figures() {
  local json
  json=$(KSRN_BENCH_SONG_MB="$MB" "$1" --benchmark_filter='ProjectSave|ProjectLoad' --benchmark_format=json 2>/dev/null)
  node -e '
  const [enc, dec, mb] = process.argv.slice(1, 4).map(Number);
  const label = process.argv[4];
  const r = JSON.parse(require("fs").readFileSync(0, "utf8")).benchmarks;
  const get = (n) => r.find((b) => b.name.startsWith(n));
  const save = get("BM_ProjectSave"), load = get("BM_ProjectLoad");
  const bytes = mb * 1048576 * 4 / 3;
  const refSave = bytes / enc, refLoad = bytes / dec;
  console.log(`${label}project save ${mb} MB song: ${(save.bytes_per_second / 1048576).toFixed(0)} MB/s, base64+sync ${(refSave / 1048576).toFixed(0)} MB/s, ratio ${(save.bytes_per_second / refSave).toFixed(2)} (goal >= 0.8); extra peak RSS ${save.extra_rss_mb.toFixed(0)} MB (song ${mb} MB)`);
  console.log(`${label}project load: ${(load.bytes_per_second / 1048576).toFixed(0)} MB/s, base64 -d ${(refLoad / 1048576).toFixed(0)} MB/s, ratio ${(load.bytes_per_second / refLoad).toFixed(2)} (goal >= 0.8); peak RSS above start ${load.extra_rss_mb.toFixed(0)} MB (file ${load.file_mb.toFixed(0)} MB + song ${mb} MB)`);
  ' "$enc" "$dec" "$MB" "$2" <<< "$json"
}
if [ -n "${KSRN_BENCH_BEFORE:-}" ]; then
  figures "$KSRN_BENCH_BEFORE" "before: "
  figures "$BIN" "after:  "
else
  figures "$BIN" ""
fi
