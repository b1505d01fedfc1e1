#!/bin/sh
# The command line tool links no display or font library.
set -eu
found=$(ldd "$1" | grep -i -E 'sdl|freetype|fontconfig|libX11' || true)
if [ -n "$found" ]; then
  echo "$1 links display libraries:"; echo "$found"; exit 1
fi
