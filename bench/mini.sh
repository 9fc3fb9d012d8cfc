#!/usr/bin/env bash
# Mini window speed with an active folder of 5,000 clips: the cost of building and serialising the mini state and
# the web state (Vitest bench), then, in Chromium against the real binary while the folder plays, how often each
# document is built and pushed per second, the longest build, their sizes, and the mini page's polls, canvas
# redraws and frame intervals.
# Prints figures, asserts nothing.
# Usage: bench/mini.sh   (KSRN_BIN defaults to build/kestrune; MINI_PLAY_SECONDS, default 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
(cd "$ROOT/frontend" && npx vitest bench --run src/main/mini/pushStates.bench.ts 2>&1 | grep -E "·|name")
node "$ROOT/bench/mini.mjs"
