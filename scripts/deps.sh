#!/bin/sh
# deps.sh — installs the Debian packages that building (build), packaging (deb), the web page
# (web), the Windows programs (windows), the quick tests (check) or testing (test, which builds
# and checks the package, the page and the Windows programs too) needs.
# As root it runs apt-get itself, otherwise through sudo; failing both it prints the command.
set -eu

want="cmake ninja-build g++ make pkg-config libpng-dev libsimde-dev libx11-dev libxext-dev"
want="$want libx11-xcb-dev libxcb-shm0-dev"
case "${1:-build}" in
  deb | test) want="$want build-essential debhelper dpkg-dev" ;;
esac
# The web page: emscripten, which brings node; the page's tests drive Debian's chromium.
case "${1:-build}" in
  web | test) want="$want emscripten" ;;
esac
# Windows: mingw-w64 and its zlib, dpkg-source for libpng's source package, zip; tests run wine.
case "${1:-build}" in
  windows | test) want="$want g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev zip" ;;
esac
# The quick tests build in the tests' own tree, which knows every test program.
case "${1:-build}" in
  check | test) want="$want libgtest-dev libbenchmark-dev libxfixes-dev libxtst-dev" ;;
esac
if [ "${1:-build}" = test ]; then
  want="$want xvfb xdotool ffmpeg clang xscreensaver"
  want="$want git lintian desktop-file-utils appstream chromium firefox-esr"
  # A window manager for the full-screen test; what classic SDL 1.2.15, fetched by the tests
  # unpacked and never installed, needs to run.
  want="$want matchbox-window-manager libcaca0 libpulse0 libxext6"
  # A Wayland compositor run headless, its screenshots and its keys.
  want="$want sway grim wtype"
  # The aarch64 cross build and qemu-user to run it; its libraries come from apt-get download.
  want="$want g++-aarch64-linux-gnu qemu-user"
  # Windows under wine.
  want="$want wine wine64 unzip"
  # The Debian 13 root of make test-debian13.
  want="$want debootstrap"
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# pick NAME... — the first of the names of one package that is installed, else the first the
# release has as a package of its own (a name that other packages only provide has none).
pick() {
  for p; do installed "$p" && echo "$p" && return; done
  for p; do apt-cache show "$p" 2>/dev/null | grep -qx "Package: $p" && echo "$p" && return; done
  echo "$1"
}
# The SDL 1.2 API on SDL2 is libsdl1.2-compat-dev; newer Debian ships it as libsdl1.2-dev.
want="$want $(pick libsdl1.2-compat-dev libsdl1.2-dev)"
# Debian 13 renamed ALSA's library for its 64-bit time_t (classic SDL 1.2.15 links it).
[ "${1:-build}" = test ] && want="$want $(pick libasound2t64 libasound2)"

missing=""
for p in $want; do installed "$p" || missing="$missing $p"; done
[ -z "$missing" ] && exit 0

cmd="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" -eq 0 ]; then
  run=""
elif command -v sudo >/dev/null 2>&1; then
  run="sudo"
else
  echo "palune: missing Debian packages:$missing" >&2
  echo "palune: install them as root with: apt-get update && $cmd" >&2
  exit 1
fi
# Another apt (a new machine's unattended upgrades) may hold a lock. apt-get install waits for
# dpkg's (DPkg::Lock::Timeout) and says so; apt-get update has no wait for the package lists'
# lock, so it is tried again, for as long.
wait=900
update() {
  log=$(mktemp)
  waited=0
  while ! $run apt-get update >"$log" 2>&1; do
    if ! grep -q 'Could not get lock' "$log" || [ "$waited" -ge "$wait" ]; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    [ "$waited" -eq 0 ] && echo "palune: waiting for another apt to let go of its lists" >&2
    sleep 5
    waited=$((waited + 5))
  done
  rm -f "$log"
}
echo "palune: installing$missing" >&2
if ! { update && DEBIAN_FRONTEND=noninteractive $run $cmd -o DPkg::Lock::Timeout=$wait; }; then
  echo "palune: could not install the packages; as root, run: apt-get update && $cmd" >&2
  exit 1
fi
