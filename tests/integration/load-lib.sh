# Shared by the benches and tests that run under CPU load (not a test itself): busy loops that keep every
# core this process may use busy, each one ended by the caller or, at the latest, after its time limit.
# Usage: . load-lib.sh; load_start PER_CORE MAX_SECONDS; ...; load_stop

LOAD_PIDS=()

# load_start PER_CORE MAX_SECONDS: PER_CORE busy loops for each core of this process's CPU set.
load_start() {
  local n=$(($1 * $(nproc))) i
  for i in $(seq 1 "$n"); do
    timeout "$2" bash -c 'while :; do :; done' &
    LOAD_PIDS+=("$!")
  done
}

load_stop() {
  local p
  for p in "${LOAD_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${LOAD_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  LOAD_PIDS=()
}
