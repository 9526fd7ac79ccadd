#!/bin/sh
# classic-sdl.sh DIR — unpacks Debian's classic SDL 1.2.15 library (libsdl1.2debian) into DIR
# without installing it, and prints the folder that holds libSDL-1.2.so.0. It conflicts with the
# SDL 1.2 API on SDL2 that the demo builds against, so tests run the same binary with
# LD_LIBRARY_PATH pointing there. Fetched once; an existing DIR is used as it is.
set -eu
dir=$1
lib=$dir/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
if [ ! -e "$lib/libSDL-1.2.so.0" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # Quiet: as root, apt warns that its own user cannot write into a private temporary folder.
  (cd "$tmp" && apt-get download -q libsdl1.2debian >/dev/null 2>&1) ||
    { echo "classic-sdl: apt-get download libsdl1.2debian failed" >&2; exit 1; }
  mkdir -p "$dir"
  dpkg -x "$tmp"/libsdl1.2debian_*.deb "$dir"
fi
echo "$lib"
