#!/usr/bin/env bash
# Song playback and notes lane speed in Chromium against the real binary. Show 1: 300 music clips in the playing
# folder; prints sync passes per second while playing, the time of one pass (median, p99) and element position
# writes per second during a steady play. Show 2: 20 songs with 60 note blocks of 200 items each on the timeline;
# prints the notes lane layouts computed during the play and the time of one layout. Asserts nothing.
# Usage: bench/music.sh   (KSRN_BIN defaults to build/kestrune; MUSIC_PLAY_SECONDS, default 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/music.mjs"
