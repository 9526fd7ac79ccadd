#!/bin/sh
# win-libpng.sh — libpng's source for the Windows build, from Debian's own source package: fetched
# with apt-get source into DIR/apt and unpacked into DIR/libpng. apt runs with a state of its
# own whose source lines are the machine's own package archives, as deb-src: the machine's apt
# state stays as it was. The Windows build compiles the library itself from there.
# usage: win-libpng.sh DIR
set -eu
mkdir -p "$1"
dir=$(cd "$1" && pwd)
state=$dir/apt
src=$dir/libpng
package=libpng1.6

[ -f "$src/png.c" ] && exit 0

mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/source"
: > "$state/status"
# The archives the machine takes its packages from, each with its suite and components.
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  sort -u | awk '{ print "deb-src " $1 " " $2 " " $3 }' > "$state/sources.list"
[ -s "$state/sources.list" ] || { echo "palune: apt knows no package archive" >&2; exit 1; }
set -- -q -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/dev/null \
  -o Acquire::Languages=none -o Dir::State="$state" -o Dir::State::Lists="$state/lists" \
  -o Dir::State::status="$state/status" -o Dir::Cache="$state/cache"
# As root apt downloads as user _apt, who may not write here.
[ "$(id -u)" -eq 0 ] && set -- "$@" -o APT::Sandbox::User=root

echo "palune: fetching the source lists into $state" >&2
apt-get "$@" update >/dev/null
rm -rf "$state/source"/* "$state/orig" "$src"
# Newest first; a mirror may not carry every archive's sources (security updates often not), so
# an older version the mirror has whole will do. One that has only upstream's tarball of every
# version (its Debian changes missing) gets the newest tarball, and says so.
got=""
orig=""
for version in $(apt-cache "$@" showsrc "$package" | sed -n 's/^Version: //p'); do
  if (cd "$state/source" && apt-get "$@" source --download-only "$package=$version" \
    >/dev/null 2>&1); then
    got=$version
    break
  fi
  if [ -z "$orig" ] && ls "$state/source/${package}_"*.orig.tar.* >/dev/null 2>&1; then
    mkdir -p "$state/orig"
    mv "$state/source/${package}_"*.orig.tar.* "$state/orig/"
    orig=$version
  fi
  rm -f "$state/source"/*
done
rm -rf "$src.new"
if [ -n "$got" ]; then
  echo "palune: $package $got" >&2
  dpkg-source --no-check -x "$state/source"/"$package"_*.dsc "$src.new" >/dev/null
elif [ -n "$orig" ]; then
  echo "palune: $package $orig: only upstream's source could be fetched, without Debian's" \
    "changes; building that" >&2
  mkdir -p "$src.new"
  tar -xf "$state/orig/${package}_"*.orig.tar.* -C "$src.new" --strip-components=1
else
  echo "palune: no source of $package could be fetched" >&2
  exit 1
fi
rm -rf "$state/orig"
mv "$src.new" "$src"
