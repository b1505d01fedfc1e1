#!/usr/bin/env bash
# Installs what building and running need, builds, and starts Roster Weaver.
set -euo pipefail
cd "$(dirname "$0")/.."

# The program needs a desktop session; say what to do before a long build
# that could only end in that same message.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${RW_HEADLESS:-}" != 1 ]; then
  cat >&2 <<'MSG'
No display found (neither DISPLAY nor WAYLAND_DISPLAY is set).
Start a virtual one, then run this script on it:

  Xvfb :1 -screen 0 1280x1024x24 &
  DISPLAY=:1 scripts/run.sh

Xvfb is in the Debian package xvfb; scripts/setup.sh display installs it
(as root; otherwise it prints the apt-get command).
MSG
  exit 1
fi

scripts/setup.sh run
scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRW_TESTS=OFF
exec build/release/rosterweaver "$@"
