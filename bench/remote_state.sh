#!/usr/bin/env bash
# Web remote speed in Chromium against the real binary: an active folder of 5,000 clips plays while the web remote
# runs and one phone page polls it. Prints the main window's frame intervals and long tasks, the web state's
# builds per second and longest build while playing, its pushes and bytes per second (the cost of one build after
# an edit is in bench/mini.sh's Vitest bench), and the phone page's
# requests and frames per second, its longest task and its element count. With KSRN_BIN_BEFORE set
# to an earlier binary, prints both side by side. Asserts nothing.
# Usage: bench/remote_state.sh   (KSRN_BIN defaults to build/kestrune; REMOTE_PLAY_SECONDS, default 30)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/remote_state.mjs"
