#!/bin/sh
# package.sh — the Debian package as a user gets it: built by dpkg-buildpackage from a clone of
# the source's commit, checked by lintian, unpacked with dpkg -x (never installed), and run:
# the packaged palune-capture against the lock, the packaged palune for a second under Xvfb.
# Usage: package.sh SOURCE-DIR FRAME-SUMS LOCK-FILE. Exit 77: not a git checkout, skipped.
set -eu
src=$(realpath "$1") frame_sums=$(realpath "$2") lock=$(realpath "$3")
app=example.palune.palune

fail() {
  echo "package: $*" >&2
  exit 1
}

if ! commit=$(git -C "$src" rev-parse --verify -q HEAD); then
  echo "package: $src is not a git checkout; nothing to clone" >&2
  exit 77
fi
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
  echo "package: note: uncommitted changes are not in the package" >&2

work=$(mktemp -d -t palune-package.XXXXXX)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A fresh clone: whatever the source tree holds beyond its commit stays out.
git clone -q --no-checkout "$src" "$work/palune"
git -C "$work/palune" checkout -q --detach "$commit"
cd "$work/palune"
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
if ! DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  fail "dpkg-buildpackage failed"
fi
deb=$work/palune_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb") made"

# lintian names each finding on stdout, so any line there is a tag.
lintian -EvIL +pedantic "$work/palune_${version}_${arch}.changes" >"$work/lintian.log" ||
  fail "lintian failed: $(cat "$work/lintian.log")"
[ ! -s "$work/lintian.log" ] || fail "lintian reports:
$(cat "$work/lintian.log")"

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/games/palune usr/games/palune-capture usr/share/man/man6/palune.6.gz \
  usr/share/man/man1/palune-capture.1.gz usr/share/applications/$app.desktop \
  usr/share/metainfo/$app.metainfo.xml usr/share/icons/hicolor/16x16/apps/palune.png \
  usr/share/icons/hicolor/48x48/apps/palune.png usr/share/icons/hicolor/128x128/apps/palune.png \
  usr/share/xscreensaver/config/palune.xml usr/share/applications/screensavers/palune.desktop; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for d in $app.desktop screensavers/palune.desktop; do
  desktop-file-validate "$root/usr/share/applications/$d" || fail "bad desktop entry $d"
done
# xscreensaver's hack is the demo itself, started with --root, from its menu entry too.
[ "$(readlink "$root/usr/libexec/xscreensaver/palune")" = ../../games/palune ] ||
  fail "/usr/libexec/xscreensaver/palune is not a link to the demo"
grep -q '<command arg="--root"/>' "$root/usr/share/xscreensaver/config/palune.xml" ||
  fail "the xscreensaver settings do not start it with --root"
grep -qx 'Exec=/usr/libexec/xscreensaver/palune --root' \
  "$root/usr/share/applications/screensavers/palune.desktop" ||
  fail "the screensaver entry does not start the hack with --root"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || fail "bad AppStream record: $(cat "$work/appstream.log")"
# The icon's PNG header: width and height, 128 each, as big-endian words.
size=$(od -An -tx1 -j16 -N8 "$root/usr/share/icons/hicolor/128x128/apps/palune.png" | tr -d ' \n')
[ "$size" = 0000008000000080 ] || fail "the icon is not 128 x 128: $size"

# The packaged capture tool, built with the distribution's flags, draws every frame as locked.
"$root/usr/games/palune-capture" --raw | "$frame_sums" >"$work/frames.fnv" ||
  fail "the packaged palune-capture did not give the whole programme"
cmp -s "$work/frames.fnv" "$lock" || fail "the packaged palune-capture differs from the lock"

# The packaged demo in a window for a second, then ended by a key as a user would.
Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
"$root/usr/games/palune" >"$work/palune.out" 2>"$work/palune.err" &
demo=$!
sleep 1
if kill -0 "$demo" 2>/dev/null; then
  window=$(xdotool search --name '^PALUNE$' | head -n 1)
  [ -n "$window" ] || fail "the packaged palune shows no window titled PALUNE"
  # The demo ends on the press and may be gone before xdotool sends the release, which xdotool
  # then reports as a failure: whether the key ended it is the demo's to say.
  xdotool key --window "$window" space || true
  for _ in $(seq 300); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$demo" 2>/dev/null && kill "$demo" && fail "the key did not end the packaged palune"
fi
status=0
wait "$demo" || status=$?
[ "$status" -eq 0 ] || fail "the packaged palune ended with status $status: $(cat "$work/palune.err")"
[ ! -s "$work/palune.err" ] || fail "the packaged palune said: $(cat "$work/palune.err")"
echo "package: palune_${version}_${arch}.deb built, lintian-clean, its programs ran"
