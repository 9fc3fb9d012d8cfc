#!/usr/bin/env bash
# Live recording speed of the main page against the real binary: armed and playing, 20 key presses a second
# (each released 30 ms later) arrive on the MIDI test port for 60 s, and a loopback peer playing Resolume answers
# each press with a clip trigger. Prints the page's handling time per "midi-in" and "rec-osc" event (p50, p99),
# store updates per press, undo steps added and the sizes of the recorder's lists at the end. Asserts nothing.
# Usage: bench/rec_presses.sh   (KSRN_BIN defaults to build/kestrune; REC_RATE, default 20; REC_SECONDS, default 60)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/rec_presses.mjs"
