#!/usr/bin/env bash
# Runs every benchmark program and script; prints figures and ratios, asserts nothing.
set -u
cd "$(dirname "$0")/.."
for b in build/bench/bench_*; do [ -x "$b" ] && "$b"; done
for s in bench/*.sh; do [ -f "$s" ] && bash "$s"; done
exit 0
