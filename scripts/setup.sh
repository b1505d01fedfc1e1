#!/usr/bin/env bash
# Installs the Debian packages a purpose needs:
#   scripts/setup.sh run       building and running the program (the default)
#   scripts/setup.sh test      everything the tests, sanitizers, fuzzers and
#                              benchmarks need, the run packages included
#   scripts/setup.sh display   the virtual display (Xvfb) for a machine
#                              without a screen
# As root it installs what is missing; otherwise it prints the command to run.
set -euo pipefail

# What building and running Roster Weaver needs: the toolchain, the -dev
# packages of every library the program links, and the font it draws with.
# A package the program itself needs at build or run time goes here.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libfreetype-dev libfontconfig-dev libpng-dev
  libharfbuzz-dev libfribidi-dev
  # rsvg-convert: draws the large icons from their SVGs at build time.
  librsvg2-bin
  # Faces for the scripts DejaVu lacks (CJK, Devanagari, Thai, symbols).
  fonts-wqy-microhei fonts-sil-ezra fonts-kacst fonts-lohit-deva fonts-tlwg-loma fonts-symbola
  libsqlite3-dev
  fonts-dejavu-core
)

# What only the tests, the sanitizer and fuzz builds and the benchmarks need.
# A package that only a test, a fuzz target or a benchmark uses goes here.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils imagemagick attr
  desktop-file-utils shared-mime-info python3 python3-vobject khard
)

# A virtual screen, for running the program where there is no display.
DISPLAY_PACKAGES=(
  xvfb
)

purpose="${1:-run}"
case "$purpose" in
  run)     PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test)    PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  display) PACKAGES=("${DISPLAY_PACKAGES[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test|display]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
