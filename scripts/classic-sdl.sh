#!/bin/sh
# classic-sdl.sh DIR — unpacks classic SDL 1.2.15 (Debian 12's libsdl1.2debian) into DIR
# without installing it, and prints the folder that holds libSDL-1.2.so.0. It conflicts with the
# SDL 1.2 API on SDL2 that the demo builds against, so tests run the same binary with
# LD_LIBRARY_PATH pointing there. Debian 13's libsdl1.2debian is the layer on SDL2 itself, so on
# any release apt fetches Debian 12's (bookworm) package, from the machine's own mirror, with a
# state, cache and source list of its own in DIR/apt. Fetched once; an existing DIR is used as
# it is. Whatever DIR holds must be SDL 1.2.15: any other library is refused with status 1.
set -eu
dir=$1
lib=$dir/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
# The file classic SDL 1.2.15 installs behind libSDL-1.2.so.0: libtool's 0.11.4 is 1.2.15
# (the layer on SDL2 names its own libSDL-1.2.so.1.2.N).
classic=libSDL-1.2.so.0.11.4

fail() {
  echo "classic-sdl: $*" >&2
  exit 1
}

# Tests run side by side: one fetches while the others wait for it.
mkdir -p "$dir"
exec 9>>"$dir/.lock"
flock -w 300 9 || fail "another classic-sdl.sh holds $dir"
if [ ! -e "$lib/libSDL-1.2.so.0" ] && [ ! -L "$lib/libSDL-1.2.so.0" ]; then
  mirror=$("$(dirname "$0")/mirror.sh") || fail "no Debian mirror in apt's sources"
  state=$(cd "$dir" && pwd)/apt
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/sources.list.d" \
    "$state/debs"
  : > "$state/status"
  echo "deb $mirror bookworm main" > "$state/sources.list"
  set -- -q -o Acquire::Languages=none -o Dir::Etc::SourceList="$state/sources.list" \
    -o Dir::Etc::SourceParts="$state/sources.list.d" -o Dir::State="$state" \
    -o Dir::State::Lists="$state/lists" -o Dir::State::status="$state/status" \
    -o Dir::Cache="$state/cache"
  # As root apt downloads as user _apt, who may not write here.
  [ "$(id -u)" -eq 0 ] && set -- "$@" -o APT::Sandbox::User=root
  apt-get "$@" update >"$state/log" 2>&1 ||
    fail "apt-get update of bookworm failed: $(tail -n 3 "$state/log")"
  rm -f "$state/debs"/*.deb
  (cd "$state/debs" && apt-get "$@" download libsdl1.2debian) >"$state/log" 2>&1 ||
    fail "apt-get download libsdl1.2debian failed: $(tail -n 3 "$state/log")"
  dpkg -x "$state/debs"/libsdl1.2debian_*.deb "$dir"
fi
found=$(readlink -f "$lib/libSDL-1.2.so.0" || true)
[ -f "$found" ] && [ "$(basename "$found")" = "$classic" ] ||
  fail "$lib/libSDL-1.2.so.0 is ${found:+$(basename "$found"), }not classic SDL 1.2.15 ($classic)"
echo "$lib"
