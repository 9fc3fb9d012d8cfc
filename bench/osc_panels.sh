#!/usr/bin/env bash
# OSC input speed of the main page against the real binary: with the monitor shown and learn armed, a loopback
# peer sends 2,000 messages a second for 10 s (clip positions, parameters and presses). Prints the page's
# main-thread busy time per second, oscLog updates per second, monitor rows listed per second and the
# invokes per network-poll tick. Asserts nothing.
# Usage: bench/osc_panels.sh   (KSRN_BIN defaults to build/kestrune; OSC_RATE, default 2000; OSC_SECONDS, default 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/osc_panels.mjs"
