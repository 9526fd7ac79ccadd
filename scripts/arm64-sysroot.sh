#!/bin/sh
# arm64-sysroot.sh — the arm64 libraries of the cross build, from Debian's own packages: fetched
# with apt-get download and unpacked with dpkg -x into DIR/sysroot. apt runs with a state and
# cache of its own in DIR/apt, set to arm64, beside the machine's sources and keys: the
# machine's dpkg gets no foreign architecture and its apt state stays as it was.
# usage: arm64-sysroot.sh DIR
set -eu
mkdir -p "$1"
dir=$(cd "$1" && pwd)
root=$dir/sysroot
state=$dir/apt

# Static libpng, zlib and GoogleTest come with the -dev packages; SDL 1.2 and Xlib only for
# linking the demo, which needs the library packages that their -dev packages pull in.
dev="libpng-dev zlib1g-dev libgtest-dev libgmock-dev libsimde-dev libx11-dev libxext-dev"
dev="$dev libx11-xcb-dev libxcb-shm0-dev"
sdl=libsdl1.2-dev
apt-cache show libsdl1.2-compat-dev >/dev/null 2>&1 && sdl=libsdl1.2-compat-dev

[ -f "$root/.packages" ] && [ "$(cat "$root/.packages")" = "$dev $sdl" ] && exit 0

mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/debs"
: > "$state/status"
set -- -q -o APT::Architecture=arm64 -o APT::Architectures::=arm64 -o Acquire::Languages=none \
  -o Dir::State="$state" -o Dir::State::Lists="$state/lists" -o Dir::State::status="$state/status" \
  -o Dir::Cache="$state/cache"
# As root apt downloads as user _apt, who may not write here.
[ "$(id -u)" -eq 0 ] && set -- "$@" -o APT::Sandbox::User=root

echo "palune: fetching the arm64 package lists into $state" >&2
apt-get "$@" update >/dev/null
needs=$(apt-cache "$@" depends --recurse --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances "$sdl:arm64" libx11-dev:arm64 libxext-dev:arm64 \
  libx11-xcb-dev:arm64 libxcb-shm0-dev:arm64 |
  grep -E '^(libsdl1\.2|libx11-|libxext|libxcb1|libxcb-shm|libxau|libxdmcp|libbsd0|libmd0|x11proto-dev)' |
  sort -u)
want="$dev $(echo $needs)"
echo "palune: downloading $want" >&2
rm -f "$state/debs"/*.deb
(cd "$state/debs" && apt-get "$@" download $(for p in $want; do echo "$p:arm64"; done) >/dev/null)

rm -rf "$root"
mkdir -p "$root"
for deb in "$state/debs"/*.deb; do dpkg -x "$deb" "$root"; done
echo "$dev $sdl" > "$root/.packages"
