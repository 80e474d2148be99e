#!/bin/sh
# `make run`: starts the helper against the simulated desktop on a private socket, drives a short
# session through velk-shell and prints each line sent and received. Everything of the run (the
# transcript, the screenshot, what the person saw) is kept in a fresh folder named at the end.
# Usage: tools/run/run.sh BUILD_FOLDER [SCENE]
set -u
build=${1:?usage: run.sh BUILD_FOLDER [SCENE]}
scene=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
helper=$build/core/host/velk-computer-use
shell=$build/tools/velk-shell/velk-shell
for f in "$helper" "$shell"; do
  [ -x "$f" ] || { echo "error: $f is not built" >&2; exit 2; }
done

run=$(mktemp -d "${TMPDIR:-/tmp}/velk-run.XXXXXX") || exit 2
chmod 700 "$run"
mkdir -p "$run/home" "$run/pictures"
socket=$run/computer-use.sock
control=$run/control.sock

# The helper gets its own home folder, so its state and keychain stay inside the run's folder.
HOME=$run/home VELK_SIM_SCENE=$scene VELK_SIM_CONTROL=$control VELK_SIM_PICTURES=$run/pictures \
  "$helper" --socket "$socket" &
helper_pid=$!
stop_helper() {
  if kill -0 "$helper_pid" 2>/dev/null; then kill "$helper_pid" 2>/dev/null; fi
  wait "$helper_pid" 2>/dev/null
}
trap 'stop_helper; exit 130' INT TERM

tries=0
while [ ! -S "$socket" ] || [ ! -S "$control" ]; do
  if ! kill -0 "$helper_pid" 2>/dev/null; then
    wait "$helper_pid"
    echo "error: the helper ended with status $? before listening (see README.md, exit statuses)" >&2
    exit 1
  fi
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { echo "error: the helper did not start listening" >&2; stop_helper; exit 1; }
  sleep 0.1
done

echo "helper (pid $helper_pid) listening on $socket"
echo "> a line sent, < a line received, @ the person at the simulated desktop"
echo
# Screenshot data is shown abridged; the whole transcript is kept in the folder.
"$shell" --control "$control" --wait 2 "$socket" "$here/session.txt" >"$run/transcript.txt" &
shell_pid=$!
tail -n +1 -f --pid="$shell_pid" "$run/transcript.txt" 2>/dev/null |
  sed -E 's/"data":"([A-Za-z0-9+\/=]{24})[A-Za-z0-9+\/=]*"/"data":"\1..."/g'
wait "$shell_pid"
status=$?
stop_helper

# The first screenshot's JPEG, decoded from its reply.
if grep -o '"screenshot":{"data":"[A-Za-z0-9+/=]*"' "$run/transcript.txt" | head -n 1 |
  cut -d'"' -f6 | base64 -d >"$run/screenshot.jpg" 2>/dev/null && [ -s "$run/screenshot.jpg" ]; then :
else
  rm -f "$run/screenshot.jpg"
fi

echo
[ "$status" -eq 0 ] || echo "velk-shell ended with status $status"
echo "pictures and transcript: $run"
for f in "$run"/screenshot.jpg "$run"/pictures/*.png; do
  [ -e "$f" ] && echo "  $f"
done
exit "$status"
