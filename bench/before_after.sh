# Shared by the benchmark scripts that measure the program against an earlier build's (not a benchmark
# itself). before_after FIGURES: runs `FIGURES BIN LABEL` for $KSRN_BENCH_BEFORE labelled "before: " when it
# is set, then for this build's program.
before_after() {
  if [ -n "${KSRN_BENCH_BEFORE:-}" ]; then
    "$1" "$KSRN_BENCH_BEFORE" "before: "
    "$1" "$PWD/build/kestrune" "after:  "
  else
    "$1" "$PWD/build/kestrune" ""
  fi
}
