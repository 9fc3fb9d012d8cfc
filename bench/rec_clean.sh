#!/usr/bin/env bash
# Speed of the duplicate search of the recording clean-up on the main page against the real binary: a show of
# 20,000 recorded clips (400 keyed cues over 40 Resolume layers and columns, presses every few frames, one clip
# in 50 recorded twice) in 4 folders. Prints the time per findDupes call (mean, p50, max over 20 calls) and how
# many clips it marks. Asserts nothing.
# Usage: bench/rec_clean.sh   (KSRN_BIN defaults to build/kestrune; CLEAN_CLIPS, default 20000)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/rec_clean.mjs"
