#!/usr/bin/env bash
# Cue soak at full load: the real binary with its main page in Chromium plays a show of 200 trigger clips and
# 4 Piano clips at 25 fps end to end PASSES times (default 5) while 2 busy loops per core keep every core of
# this script's CPU set busy; an independent receiver records the cues. Prints cues expected, received, lost,
# doubled and the lateness p50/p99/worst as a fraction of a frame (goal: 0 lost, 0 doubled, p99 under 0.25).
# --short: one pass of 40 clips beside 1 busy loop per core (the form `make test` runs); exits 1 when a cue
# was lost or doubled.
# Usage: bench/soak_cues.sh [--short] [PASSES]   (KSRN_BIN defaults to build/kestrune)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/tests/integration/load-lib.sh"
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
PER_CORE=2
if [ "${1:-}" = --short ]; then
  shift
  PER_CORE=1
  export SOAK_PASSES=1 SOAK_CLIPS=40 SOAK_PIANO=2
else
  export SOAK_PASSES=${1:-5} SOAK_CLIPS=200 SOAK_PIANO=4
fi
export SOAK_LOAD="$PER_CORE busy loops on each of $(nproc) cores"
trap load_stop EXIT
load_start "$PER_CORE" $((SOAK_PASSES * 60 + 120))
node "$ROOT/bench/soak_cues.mjs"
