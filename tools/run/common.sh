# Shared by run.sh and serve.sh: a private folder for one run of the helper against the simulated
# desktop (its socket, the desktop's control channel, the person's pictures and the helper's home,
# so that its state and keychain stay inside), and starting and stopping the helper in it.
# Sourced with BUILD (the build folder) and SCENE (a scene file, or empty for the built-in one).

BUILD=$(cd "$BUILD" 2>/dev/null && pwd) || { echo "error: no build folder $1" >&2; exit 2; }
helper=$BUILD/core/host/velk-computer-use
shell=$BUILD/tools/velk-shell/velk-shell
for f in "$helper" "$shell"; do
  [ -x "$f" ] || { echo "error: $f is not built" >&2; exit 2; }
done
if [ -n "$SCENE" ]; then
  [ -r "$SCENE" ] || { echo "error: cannot read the scene $SCENE" >&2; exit 2; }
  SCENE=$(cd "$(dirname "$SCENE")" && pwd)/$(basename "$SCENE")
fi

run=$(mktemp -d "${TMPDIR:-/tmp}/velk-run.XXXXXX") || exit 2
chmod 700 "$run"
mkdir -p "$run/home" "$run/pictures"
socket=$run/computer-use.sock
control=$run/control.sock
helper_pid=

# Starts the helper and waits until it listens on both sockets; fails when it ends first or does
# not listen within ten seconds.
start_helper() {
  rm -f "$socket" "$control"
  HOME=$run/home VELK_SIM_SCENE=$SCENE VELK_SIM_CONTROL=$control VELK_SIM_PICTURES=$run/pictures \
    "$helper" --socket "$socket" </dev/null &
  helper_pid=$!
  tries=0
  while [ ! -S "$socket" ] || [ ! -S "$control" ]; do
    if ! kill -0 "$helper_pid" 2>/dev/null; then
      wait "$helper_pid"
      echo "error: the helper ended with status $? before listening (see README.md, exit statuses)" >&2
      return 1
    fi
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "error: the helper did not start listening" >&2; stop_helper; return 1; }
    sleep 0.1
  done
}

# Waits up to $1 seconds for the helper to end by itself and sets helper_status; a helper still
# running then is stopped, and its status is 124.
await_helper() {
  tries=0
  while kill -0 "$helper_pid" 2>/dev/null && [ "$tries" -lt $(($1 * 10)) ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  if kill -0 "$helper_pid" 2>/dev/null; then
    stop_helper
    helper_status=124
  else
    wait "$helper_pid"
    helper_status=$?
  fi
  helper_pid=
}

stop_helper() {
  if [ -n "$helper_pid" ] && kill -0 "$helper_pid" 2>/dev/null; then kill "$helper_pid" 2>/dev/null; fi
  [ -z "$helper_pid" ] || wait "$helper_pid" 2>/dev/null
  helper_pid=
}
