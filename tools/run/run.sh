#!/bin/sh
# `make run`: starts the helper against the simulated desktop on a private socket, drives a short
# session through velk-shell and prints each line sent and received. Everything of the run (the
# transcript, the screenshot, what the person saw) is kept in a fresh folder named at the end.
# Exits 0 only when every reply the session waits for came, every act of the person was carried
# out, and the helper ended by itself with status 0 once the session closed its connection.
# Usage: tools/run/run.sh BUILD_FOLDER [SCENE]
set -u
BUILD=${1:?usage: run.sh BUILD_FOLDER [SCENE]}
SCENE=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
trap 'stop_helper; exit 130' INT TERM

start_helper || exit 1
echo "helper (pid $helper_pid) listening on $socket"
echo "> a line sent, < a line received, @ the person at the simulated desktop, = what the desktop answered"
echo
# The transcript keeps every line whole; screenshot data is shown abridged.
{
  "$shell" --control "$control" --transcript "$run/transcript.txt" --wait 2 "$socket" "$here/session.txt"
  echo $? >"$run/shell.status"
} | sed -E 's/"data":"([A-Za-z0-9+\/=]{24})[A-Za-z0-9+\/=]*"/"data":"\1..."/g'
status=$(cat "$run/shell.status")
rm -f "$run/shell.status"
# Its last connection closed, the helper ends by itself.
await_helper 10

# The last screenshot's JPEG (taken after the typing), decoded from its reply.
if grep -o '"screenshot":{"data":"[A-Za-z0-9+/=]*"' "$run/transcript.txt" | tail -n 1 |
  cut -d'"' -f6 | base64 -d >"$run/screenshot.jpg" 2>/dev/null && [ -s "$run/screenshot.jpg" ]; then :
else
  rm -f "$run/screenshot.jpg"
fi

echo
echo "pictures and transcript: $run"
for f in "$run"/screenshot.jpg "$run"/pictures/*.png; do
  [ -e "$f" ] && echo "  $f"
done
if [ "$status" -ne 0 ]; then
  echo "error: the session failed: velk-shell ended with status $status (its message is above)" >&2
  exit 1
fi
if [ "$helper_status" -ne 0 ]; then
  echo "error: the helper ended with status $helper_status (see README.md, exit statuses)" >&2
  exit 1
fi
