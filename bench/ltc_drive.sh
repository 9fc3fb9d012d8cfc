#!/usr/bin/env bash
# The LTC drive's display loop in Chromium against the real binary reading 25 fps LTC from a virtual input: time
# per animation frame and currentFrame updates per second, from the drive's debug performance marks. Asserts nothing.
# Usage: bench/ltc_drive.sh   (KSRN_BIN defaults to build/kestrune)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_BUILD_DIR=${KSRN_BUILD_DIR:-$ROOT/build}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/ltc_drive.mjs"
