#!/usr/bin/env bash
# A 60-minute 44.1 kHz MP3 made with ffmpeg, imported as a song in Chromium against the real binary (decoded in
# the page, since the back end analyses only WAV and AIFF): which decoder did it, the song's duration, the longest
# task the page's own long-task observer saw while it was uploaded and decoded, how many were over 200 ms (and how
# many of those inside the web view's own decodeAudioData), the peak JS heap and the time taken, each beside its
# goal; then the same figures while the song is placed on an audio lane, until the timeline has drawn its
# waveform (which the page computes itself for an MP3). Asserts nothing. With KSRN_BIN_BEFORE set, that binary's figures stand beside KSRN_BIN's.
# Usage: bench/song_decode.sh   (KSRN_BIN defaults to build/kestrune; SONG_MINUTES, default 60)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KSRN_BIN=${KSRN_BIN:-$ROOT/build/kestrune}
export KSRN_SOURCE_DIR=${KSRN_SOURCE_DIR:-$ROOT}
export NODE_PATH=${NODE_PATH:-$ROOT/frontend/node_modules}
node "$ROOT/bench/song_decode.mjs"
