#!/usr/bin/env bash
# Makes the LTC test audio: clean signals from libltc's encoder (tools/ltcgen) and copies degraded by sox,
# each with the listing of the frames it carries. Usage: ltc-fixtures.sh LTCGEN OUTDIR
set -euo pipefail
gen=$1
out=$2
mkdir -p "$out"
cd "$out"

"$gen" --rate 48000 --fps 25 --start 00:59:58:00 --frames 100 --wav clean25.wav --list clean25.txt
"$gen" --rate 48000 --fps 29.97 --start 00:00:58:00 --frames 90 --wav df2997.wav --list df2997.txt
"$gen" --rate 44100 --fps 24 --start 10:00:00:00 --frames 60 --wav film24.wav --list film24.txt
"$gen" --rate 96000 --fps 30 --start 23:59:59:00 --frames 60 --wav ndf30.wav --list ndf30.txt
"$gen" --rate 48000 --fps 30 --start 01:00:00:00 --frames 750 --wav show30.wav --list show30.txt
"$gen" --rate 48000 --fps 25 --start 01:00:00:00 --frames 25 --wav gap_a.wav --list gap_a.txt
"$gen" --rate 48000 --fps 25 --start 01:00:05:00 --frames 25 --silence 0.5 --wav gap_b.wav --list gap_b.txt

# Degraded copies of clean25; the listing stays (labels), sample positions scale with the rate or speed.
sox -q clean25.wav -r 44100 resampled44k.wav
sox -q -n -r 48000 -c 1 -b 16 noise.wav synth 4.2 whitenoise vol 0.08
sox -q -m clean25.wav noise.wav noisy.wav
sox -q clean25.wav quiet.wav vol -30dB
sox -q clean25.wav inverted.wav vol -1
sox -q clean25.wav fast.wav speed 1.04
sox -q clean25.wav slow.wav speed 0.95
sox -q clean25.wav reversed.wav reverse
# A dropout: the same signal with 5 ms of digital silence cut in after one second.
sox -q clean25.wav head.wav trim 0 1.0
sox -q clean25.wav tail.wav trim 1.005
sox -q -n -r 48000 -c 1 -b 16 hole.wav trim 0 0.005
sox -q head.wav hole.wav tail.wav dropout.wav
# Virtual inputs of the browser tests. The back end opens the first virtual input for a device name it does not
# know (the default "Microsoft Sound Mapper - Input" included), which starts that input's one-shot file early:
# tests that time an input list this silent one first. Then clean25 on 4 and on 2 channels, the stereo copy
# also being Chromium's fake capture.
sox -q -D -n -r 48000 -c 1 -b 16 silent.wav trim 0 1
sox -q -M clean25.wav clean25.wav clean25.wav clean25.wav clean25_4ch.wav
sox -q -M clean25.wav clean25.wav clean25_stereo.wav
sox -q gap_a.wav gap_b.wav gap.wav
cat gap_a.txt > gap.txt
awk -v off="$(tail -1 gap_a.txt | cut -d" " -f2)" '{ print $1, $2 + off + 1920 }' gap_b.txt >> gap.txt

# The measurement's input: LTC on channel 1, a song on channel 2 whose sound trails the timecode by 40 ms,
# silence on channel 3; the song itself (as the audio store holds it) starts with the timecode at 00:00:10:00.
# The song is short noise bursts at uneven gaps, so its onsets match at one lag only.
"$gen" --rate 48000 --fps 25 --start 00:00:10:00 --frames 200 --wav measure_ltc.wav --list measure_ltc.txt
sox -q -n -r 48000 -c 1 -b 16 burst.wav synth 0.03 pinknoise fade 0 0.03 0.025 vol 0.6
parts=()
for i in $(seq 1 40); do
  gap=$(awk -v i="$i" 'BEGIN { srand(i * 7919); printf "%.3f", 0.08 + rand() * 0.25 }')
  sox -q burst.wav "part$i.wav" pad 0 "$gap"
  parts+=("part$i.wav")
done
sox -q "${parts[@]}" song_long.wav
sox -q song_long.wav song.wav trim 0 8
sox -q song.wav song_late.wav pad 0.040 trim 0 8
sox -q -D -n -r 48000 -c 1 -b 16 silence.wav trim 0 8
sox -q -D -M measure_ltc.wav song_late.wav silence.wav measure.wav  # -D: silence stays digital silence
rm -f burst.wav part*.wav song_long.wav song_late.wav silence.wav
rm -f noise.wav head.wav tail.wav hole.wav gap_a.wav gap_b.wav
