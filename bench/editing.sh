#!/usr/bin/env bash
# Editing speed in Chromium against the real binary: one clip dragged for 2 s in a folder of 5,000 clips (store
# updates and renders per displayed frame, frame intervals), five rubber bands over 2,000 clips (release to
# selection shown), a cue list of 5,000 cues (cards in the page, frame intervals, and main-thread and whole-browser
# CPU per frame while scrolling it), and one Ctrl+wheel zoom step over 20 songs of 10 minutes (wheel to the next
# frame). With KSRN_BIN_BEFORE set to an earlier binary, prints both side by side. Asserts nothing.
# Usage: bench/editing.sh   (KSRN_BIN defaults to build/kestrune; EDITING_BENCHES=drag,band,cues,zoom picks
# cases; BENCH_PROFILE=<folder> writes a CPU profile of the timed band and zoom steps there)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/editing.mjs"
