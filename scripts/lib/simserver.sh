# Sourced by scripts and script tests: runs the simulated data server on a
# free port of 127.0.0.1.
#   simserver_start PROGRAM [OPTIONS...]   sets SIMSERVER_PORT and SIMSERVER_PID
#   simserver_stop
# The server prints its port as its first line; waiting on that line (with a
# time-out) needs no polling.
SIMSERVER_START_TIMEOUT_S=${SIMSERVER_START_TIMEOUT_S:-10}

simserver_start() {
  local program=$1
  shift
  coproc SIMSERVER { exec "$program" --port 0 "$@"; }
  if ! read -r -t "$SIMSERVER_START_TIMEOUT_S" -u "${SIMSERVER[0]}" SIMSERVER_PORT \
      || ! [[ $SIMSERVER_PORT =~ ^[0-9]+$ ]]; then
    echo "simserver did not start (no port printed within ${SIMSERVER_START_TIMEOUT_S} s)" >&2
    simserver_stop
    return 1
  fi
}

simserver_stop() {
  if [ -n "${SIMSERVER_PID:-}" ]; then
    kill "$SIMSERVER_PID" 2>/dev/null || true
    wait "$SIMSERVER_PID" 2>/dev/null || true
    SIMSERVER_PID=""
  fi
}
