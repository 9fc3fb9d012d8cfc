#!/usr/bin/env bash
# Timeline speed in Chromium against the real binary: two shows (5,000 clips on four lanes at zoom 4; 20,000
# short clips in lean mode). Prints animation-frame intervals and long tasks while the folder plays with
# following, commits and clip renders per second from the render counter, and the cost of the first render, one
# Ctrl+wheel zoom step and a scroll from start to end. Asserts nothing.
# Usage: bench/timeline.sh   (KSRN_BIN defaults to build/kestrune; TL_PLAY_SECONDS, default 30)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/timeline.mjs"
