#!/usr/bin/env bash
# Cues under CPU load: the main page and the engine play one pass of 40 trigger clips and 2 Piano clips beside
# a busy loop on every core, and each cue reaches an independent receiver once (bench/soak_cues.sh --short,
# which prints the lateness too).
set -euo pipefail
exec bash "${KSRN_SOURCE_DIR:?}/bench/soak_cues.sh" --short
