#!/usr/bin/env bash
# Installs what is missing, builds, and starts Roster Weaver.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRW_TESTS=OFF
exec build/release/rosterweaver "$@"
