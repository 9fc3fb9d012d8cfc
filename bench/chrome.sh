#!/usr/bin/env bash
# Renders of the window's chrome in Chromium against the real binary while a show plays 10 s with a cue
# selected (the timecode chip once per frame change; toolbar, menu bar and inspector not at all), and the time
# until a column's clips are shown when a fake Resolume answers its 64 length and 64 play-mode questions at
# once. Asserts nothing.
# Usage: bench/chrome.sh   (KSRN_BIN defaults to build/kestrune)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/chrome.mjs"
