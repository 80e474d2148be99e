#!/bin/sh
# Runs every fuzzing harness of a fuzzing build for a while.
#   fuzz/run.sh smoke BUILD SECONDS   each harness over its checked-in seeds, then at most SECONDS of
#                                     fuzzing (and a bounded number of runs), from a fresh scratch corpus
#   fuzz/run.sh long BUILD SECONDS    each harness for SECONDS, keeping what it finds in BUILD/corpus/
# Harnesses run side by side, up to the number of processors. A crash is kept as
# BUILD/crashes/<harness>-crash-<hash>; the run then fails and shows the harness's output.
set -u
mode=$1 build=$2 seconds=$3
case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
here=$(cd "$(dirname "$0")" && pwd)
jobs=${FUZZ_JOBS:-$(nproc)}
mkdir -p "$build/crashes" "$build/logs"

one() {
  name=$1
  seeds="$here/corpus/$name"
  dict=""
  [ -f "$here/$name.dict" ] && dict="-dict=$here/$name.dict"
  if [ "$mode" = smoke ]; then
    work="$build/scratch/$name"
    rm -rf "$work"
    limits="-max_total_time=$seconds -runs=200000"
  else
    work="$build/corpus/$name"
    limits="-max_total_time=$seconds"
  fi
  mkdir -p "$work"
  log="$build/logs/$name.log"
  # New inputs go to the first folder; the seeds are only read.
  if "$build/fuzz/$name" $dict $limits -timeout=30 -print_funcs=0 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name-" "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $name: ${runs:-?} runs, no fault"
  else
    echo "fuzz $name: FAULT (input kept in $build/crashes/)"
    tail -n 60 "$log"
    return 1
  fi
}

if [ "$mode" = one ]; then
  mode=$4
  one "$5"
  exit
fi
for harness in "$build"/fuzz/*_fuzz; do
  [ -x "$harness" ] && basename "$harness"
done | xargs -P "$jobs" -n 1 "$0" one "$build" "$seconds" "$mode"
