#!/usr/bin/env bash
# The first GO after opening a show against later ones, in Chromium against the real browser host: press to the
# first cue at an independent receiver in a show of 3,001 clips, the first GO (median of three fresh pages)
# beside the median of later ones, and their difference in frames. With KSRN_BIN_BEFORE set to an earlier
# binary, prints both side by side. Asserts nothing.
# Usage: bench/first_go.sh   (KSRN_BIN defaults to build/kestrune; GO_LATER 5, GO_SESSIONS 3, GO_CLIPS 3000)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/first_go.mjs"
