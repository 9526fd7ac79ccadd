#!/bin/sh
# classic_sdl_check.sh SCRIPT — classic-sdl.sh takes a DIR whose libSDL-1.2.so.0 is classic
# SDL 1.2.15 and refuses one whose library is any other (the layer on SDL2's 1.2.68, a link to
# nothing), fetching nothing for a DIR that is there.
set -eu
script=$1
lib=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
work=$(mktemp -d -t palune-classic.XXXXXX)
trap 'rm -rf "$work"' EXIT
bad=0

# check NAME FILE STATUS: libSDL-1.2.so.0 a link to NAME, which exists when FILE is yes; the
# script must end with STATUS, print the folder when it takes the library and say why not else.
check() {
  d=$work/$1-$2
  mkdir -p "$d/$lib"
  [ "$2" = yes ] && : >"$d/$lib/$1"
  ln -s "$1" "$d/$lib/libSDL-1.2.so.0"
  status=0
  out=$(sh "$script" "$d" 2>"$d.err") || status=$?
  if [ "$status" != "$3" ] || [ -e "$d/apt" ]; then
    echo "$1 (file: $2): status $status, not $3; $(cat "$d.err")" >&2
    bad=1
  elif [ "$3" = 0 ] && [ "$out" != "$d/$lib" ]; then
    echo "$1: printed '$out', not $d/$lib" >&2
    bad=1
  elif [ "$3" != 0 ] && ! grep -q "not classic SDL 1.2.15" "$d.err"; then
    echo "$1 (file: $2): refused without saying why: $(cat "$d.err")" >&2
    bad=1
  fi
}

check libSDL-1.2.so.0.11.4 yes 0
check libSDL-1.2.so.1.2.68 yes 1
check libSDL-1.2.so.0.11.4 no 1
exit $bad
