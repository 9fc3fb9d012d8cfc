#!/usr/bin/env bash
# Knob take speed of the main page against the real binary: armed and playing, a 14-bit control (pitch bend,
# a slow sine) sends 500 messages a second for 10 s on the MIDI test port while a loopback peer playing Resolume
# echoes the parameter 25 ms after each. Prints store updates per second (the redraw throttle keeps them at 20 or
# fewer) and the page's handling time per "midi-in" and "rec-osc" event (p50, p99). Asserts nothing.
# Usage: bench/rec_knob.sh   (KSRN_BIN defaults to build/kestrune; KNOB_RATE, default 500; KNOB_SECONDS, default 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/rec_knob.mjs"
