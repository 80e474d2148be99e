#!/bin/sh
# Prints how many tests the last ctest run in the build folder ($1, default "build") skipped, and
# why: each skip's message with the number of tests that gave it. It only reports and always
# succeeds, so it cannot turn a passing run into a failing one.
log="${1:-build}/Testing/Temporary/LastTest.log"
if [ ! -r "$log" ]; then
  echo "skipped tests: unknown (no $log)"
  exit 0
fi
# A skip in a test's output: "<file>:<line>: Skipped", the message's lines, "[  SKIPPED ] <test>".
awk '
  /: Skipped$/ { inside = 1; why = ""; next }
  inside && /^\[  SKIPPED \] / {
    skipped++
    count[why == "" ? "(no reason given)" : why]++
    inside = 0
    next
  }
  inside && NF { why = why == "" ? $0 : why " " $0 }
  END {
    if (skipped == 0) { print "skipped tests: none"; exit }
    print "skipped tests: " skipped
    for (why in count) printf "  %4d  %s\n", count[why], why
  }' "$log" || true
exit 0
