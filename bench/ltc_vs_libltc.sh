#!/usr/bin/env bash
# Our LTC decoder against libltc's on a 10-minute 48 kHz signal from libltc's encoder and on degraded copies
# of it (noise at 20 and 10 dB SNR, -40 dBFS, +-4 % speed, 8-bit): throughput and frames found, one table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KSRN_BUILD_DIR:-$root/build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

"$build/ksrn_ltcgen" --rate 48000 --fps 25 --start 01:00:00:00 --frames 15000 --wav clean.wav --list clean.txt
# Noise levels from the signal's own RMS, so the ratios are what the names say.
rms=$(sox clean.wav -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
noise() {  # uniform white noise has RMS = amplitude / sqrt(3)
  local amp
  amp=$(awk -v r="$rms" -v snr="$1" 'BEGIN { printf "%.5f", r / (10 ^ (snr / 20)) * sqrt(3) }')
  sox -q -n -r 48000 -c 1 -b 16 n.wav synth 600.2 whitenoise vol "$amp"
  sox -q -m -v 0.5 clean.wav -v 0.5 n.wav "$2" trim 0 600  # halved: the sum must not clip
  rm -f n.wav
}
noise 20 snr20.wav
noise 10 snr10.wav
sox -q clean.wav quiet40.wav vol -37dB  # the encoder writes at -3 dBFS
sox -q clean.wav fast4.wav speed 1.04
sox -q clean.wav slow4.wav speed 0.96
sox -q clean.wav -b 8 b8.wav && sox -q b8.wav -b 16 bits8.wav && rm -f b8.wav

files=(clean.wav snr20.wav snr10.wav quiet40.wav fast4.wav slow4.wav bits8.wav)
# KSRN_BENCH_BEFORE: the build folder of an earlier version, whose decoder then runs first on the same files.
if [ -n "${KSRN_BENCH_BEFORE:-}" ]; then
  echo "LTC decoding, the earlier build ($KSRN_BENCH_BEFORE) against libltc:"
  "$KSRN_BENCH_BEFORE/bench/ksrn_ltc_vs_libltc" clean.txt "${files[@]}"
fi
echo "LTC decoding, ours against libltc (10 minutes at 48 kHz, 25 fps):"
"$build/bench/ksrn_ltc_vs_libltc" clean.txt "${files[@]}"
