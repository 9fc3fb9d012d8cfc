#!/usr/bin/env bash
# Web remote throughput and latency under 50 concurrent clients (figures only, asserts nothing).
cd "$(dirname "$0")/.."
H=build/tests/ksrn_remote_harness
[ -x "$H" ] || { echo "remote_http: $H not built"; exit 0; }
node bench/remote_http.mjs "$H"
