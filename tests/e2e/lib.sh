# Shared helpers of the end-to-end scripts. Source it; it sets up a private
# HOME and XDG folders, starts Xvfb on a free display, and cleans up on exit.
set -euo pipefail

: "${RW_BUILD_DIR:?RW_BUILD_DIR must name the build folder}"
E2E_ROOT="$(mktemp -d /tmp/rw-e2e-XXXXXX)"
export HOME="$E2E_ROOT/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$E2E_ROOT/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset RW_HEADLESS
# The windows keep one pixel a point unless a script asks for another scale.
unset RW_SCALE GDK_SCALE QT_SCALE_FACTOR
E2E_PIDS=()

e2e_cleanup() {
  local pid i
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A program that answers the request with a question (unsaved changes)
  # would wait for a user forever: after a grace period it is killed.
  for i in $(seq 1 100); do
    local alive=0
    for pid in "${E2E_PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.05
  done
  for pid in "${E2E_PIDS[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      echo "warning: process $pid ($(cat /proc/$pid/comm 2>/dev/null)) did not end on SIGTERM; killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$E2E_ROOT"
}
trap e2e_cleanup EXIT

# Starts Xvfb on a display number it picks itself (so scripts running at the
# same time never collide) and exports DISPLAY.
e2e_start_xvfb() {
  local numfile="$E2E_ROOT/display" i
  : >"$numfile"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >"$E2E_ROOT/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  for i in $(seq 1 200); do
    if [ -s "$numfile" ]; then
      export DISPLAY=":$(tr -d '[:space:]' <"$numfile")"
      if xdpyinfo >/dev/null 2>&1; then return 0; fi
    fi
    sleep 0.05
  done
  echo "Xvfb did not start" >&2
  cat "$E2E_ROOT/xvfb.log" >&2
  return 1
}

# Sends one inspector request (a JSON line) and prints the one-line answer.
e2e_inspect() {
  python3 - "$RW_INSPECTOR" "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
data = b""
while not data.endswith(b"\n"):
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
print(data.decode().strip())
PY
}

# Waits until the inspector socket answers.
e2e_wait_inspector() {
  local i
  for i in $(seq 1 200); do
    if [ -S "$RW_INSPECTOR" ] && e2e_inspect '{"op":"windows"}' >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "inspector did not answer" >&2
  return 1
}

# Waits until a shell condition holds (up to $2 seconds, default 10).
e2e_wait_for() {
  local cond="$1" limit="${2:-10}" i
  for i in $(seq 1 $((limit * 20))); do
    if eval "$cond"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for: $cond" >&2
  return 1
}
