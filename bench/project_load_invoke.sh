#!/usr/bin/env bash
# Opening a project with one large song through the invoke (read_project_file on the browser host), as the
# front end opens it, against `base64 -d` on the same Base64 bytes: three repeats, each with its own
# reference timing and ratio (goal: at least 0.9). "reopen" loads a show whose song the program already holds
# (the first load stored it); "first open" a show with a song it has never seen (a new one each run).
# KSRN_BENCH_SONG_MB sets the song (default 60). With
# KSRN_BENCH_BEFORE set to the program of an earlier build, its figures are printed first.
set -eu
cd "$(dirname "$0")/.."
MB="${KSRN_BENCH_SONG_MB:-60}"
work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
# show NAME: a show of a new random song in $work/NAME.ksrn, its Base64 in $work/NAME.b64.
show() {
  head -c "$((MB << 20))" /dev/urandom | base64 -w0 >"$work/$1.b64"
  { printf '{"v":3,"name":"Bench","song":"data:audio/wav;base64,'; cat "$work/$1.b64"; printf '"}'; } >"$work/$1.ksrn"
}
show show
for run in 1 2 3; do show "new-$run"; done
secs() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc -l; }

figures() {
  local bin="$1" label="$2" data="$work/data-$RANDOM"
  mkdir -p "$data"
  HOME="$data" XDG_DATA_HOME="$data" TMPDIR="$data" KSRN_SERVE_TOKEN=bench "$bin" --serve 0 >"$data/out" 2>/dev/null &
  local host=$!
  pids+=("$host")
  for _ in $(seq 100); do grep -q '^http' "$data/out" 2>/dev/null && break; sleep 0.1; done
  local base
  base=$(head -1 "$data/out" | sed 's|/#.*||; s|/$||')
  invoke() {
    curl -sf --max-time 120 -H "X-Ksrn-Token: bench" -H "Content-Type: application/json" \
      -d "{\"path\":\"$work/$1.ksrn\"}" "$base/__ksrn/invoke/read_project_file" >"$data/answer"
  }
  invoke show || { echo "${label}the invoke failed"; return; }  # the first load stores the song; later ones find it
  for run in 1 2 3; do
    for name in show "new-$run"; do
      local ref took
      ref=$(secs base64 -d "$work/$name.b64")
      took=$(secs invoke "$name")
      grep -q '@@AUDIO:' "$data/answer" || { echo "${label}no song in the answer"; return; }
      echo "$ref $took" | awk -v mb="$MB" -v label="$label" -v run="$run" -v kind="${name/new-*/first open}" '{
        printf "%srun %d, %s: project load of a %d MB song through the invoke %.0f ms, base64 -d %.0f ms, ratio %.2f (goal >= 0.9)\n",
          label, run, kind == "show" ? "reopen" : kind, mb, $2 * 1000, $1 * 1000, $1 / $2 }'
    done
  done
  kill "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
}
. bench/before_after.sh
before_after figures
