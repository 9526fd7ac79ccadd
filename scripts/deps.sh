#!/bin/sh
# deps.sh — installs the Debian packages that building (build), packaging (deb), the web page
# (web), the Windows programs (windows) or testing (test, which builds and checks the package,
# the page and the Windows programs too) needs.
# As root it runs apt-get itself, otherwise through sudo; failing both it prints the command.
set -eu

want="cmake ninja-build g++ make pkg-config libpng-dev libsimde-dev libx11-dev"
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
if [ "${1:-build}" = test ]; then
  want="$want libgtest-dev libbenchmark-dev libxfixes-dev xvfb xdotool ffmpeg clang"
  want="$want git lintian desktop-file-utils appstream chromium"
  # A window manager for the full-screen test; what classic SDL 1.2.15, fetched by the tests
  # unpacked and never installed, needs to run.
  want="$want matchbox-window-manager libasound2 libcaca0 libpulse0 libxext6"
  # The aarch64 cross build and qemu-user to run it; its libraries come from apt-get download.
  want="$want g++-aarch64-linux-gnu qemu-user"
  want="$want wine wine64 unzip"
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The SDL 1.2 API on SDL2 is libsdl1.2-compat-dev; newer Debian ships it as libsdl1.2-dev.
if ! installed libsdl1.2-compat-dev && ! installed libsdl1.2-dev; then
  if apt-cache show libsdl1.2-compat-dev >/dev/null 2>&1; then
    want="$want libsdl1.2-compat-dev"
  else
    want="$want libsdl1.2-dev"
  fi
fi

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
echo "palune: installing$missing" >&2
if ! { $run apt-get update && DEBIAN_FRONTEND=noninteractive $run $cmd; }; then
  echo "palune: could not install the packages; as root, run: apt-get update && $cmd" >&2
  exit 1
fi
