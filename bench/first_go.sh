#!/usr/bin/env bash
# The first GO after opening a show against later ones, in the browser host (Chromium) and in the desktop host
# (WebKitGTK under Xvfb, a key pressed through the X server), on the machine as it is and then with 2 busy loops
# per core of this script's CPU set: press to the first cue at an independent receiver in a show of 3,001 clips,
# the first GO (median of three fresh windows) beside the median of later ones, and their difference in frames.
# With KSRN_BIN_BEFORE (and KSRN_HARNESS_BEFORE, a copy of an earlier build's tests/ksrn_shell_harness with its
# libkestrune-desktop.so beside it) set, prints the earlier binaries' figures beside. Asserts nothing.
# Usage: bench/first_go.sh [--quiet|--loaded]   (KSRN_BIN defaults to build/kestrune; GO_LATER 5, GO_SESSIONS 3,
#        GO_CLIPS 3000, GO_TRACE=1 prints each host request of a first and a last GO)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/tests/integration/load-lib.sh"
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export KSRN_BUILD_DIR=${KSRN_BUILD_DIR:-$ROOT/build}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
if [ "${1:-}" != --loaded ]; then
  GO_LOAD="no load added" node "$ROOT/bench/first_go.mjs"
fi
if [ "${1:-}" != --quiet ]; then
  trap load_stop EXIT
  load_start 2 1800
  GO_LOAD="2 busy loops on each of $(nproc) cores" node "$ROOT/bench/first_go.mjs"
fi
