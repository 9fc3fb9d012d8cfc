#!/usr/bin/env bash
# The page reader's LTC decoder on ten minutes of 48 kHz audio (Vitest bench): samples per second against real
# time and the heap before and after. Asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
NODE_OPTIONS="${NODE_OPTIONS:-} --expose-gc" npx vitest bench --run src/main/ltc/decoder.bench.ts
