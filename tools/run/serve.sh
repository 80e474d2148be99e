#!/bin/sh
# `make serve`: the helper against the simulated desktop in a private folder, for driving it by hand
# with velk-shell. The helper ends when its last connection closes, so it is started again after
# each session until Ctrl-C.
# Usage: tools/run/serve.sh BUILD_FOLDER [SCENE]
set -u
BUILD=${1:?usage: serve.sh BUILD_FOLDER [SCENE]}
SCENE=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
trap 'stop_helper; echo; echo "stopped; the run is kept in $run"; exit 0' INT TERM

echo "serving from $run (the helper's home and the person's pictures are inside it)"
echo "drive it from another terminal, as the shell and as the person:"
echo
echo "  $shell --control $control $socket"
echo
echo "the helper ends when that connection closes, and is started again here; Ctrl-C stops serving"
while :; do
  start_helper || exit 1
  echo "helper (pid $helper_pid) listening"
  wait "$helper_pid"
  echo "helper ended with status $?; starting it again"
  helper_pid=
done
