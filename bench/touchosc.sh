#!/usr/bin/env bash
# TouchOSC panel speed in the main page against the real binary: a layout of 2,000 controls on 20 pages and a
# Resolume map of 1,000 entries. Prints the time to parse the layout, to match it and find every control's
# targets, to draw the canvas, and the page's main-thread time per 120 ms panel tick while pads flash at 20
# presses a second. Asserts nothing.
# Usage: bench/touchosc.sh   (KSRN_BIN defaults to build/kestrune; TOSC_SECONDS, default 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/touchosc.mjs"
