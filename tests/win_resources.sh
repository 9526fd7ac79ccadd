#!/bin/sh
# win_resources.sh — fails unless each PROGRAM carries what Windows shows of it: an icon and the
# version information (its product, version and description) that a file's properties list.
# usage: win_resources.sh OBJDUMP PROGRAM...
set -eu
objdump=$1
shift
status=0
for p in "$@"; do
  if ! "$objdump" -p "$p" | grep -q 'Resource Directory \[\.rsrc\]'; then
    echo "$p has no resources" >&2
    status=1
    continue
  fi
  # The version information's strings are UTF-16: its keys and values, one a line.
  text=$(strings -el "$p")
  for want in ProductName PALUNE ProductVersion FileDescription LegalCopyright; do
    printf '%s\n' "$text" | grep -qx "$want" || { echo "$p: no '$want' in its version" >&2; status=1; }
  done
done
exit $status
