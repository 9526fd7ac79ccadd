#!/bin/sh
# capture_run.sh — palune-capture run as a user runs it, each program started through the words
# after the first four (an emulator and its options, or none): the raw stream of the whole
# programme against the recorded checksums, then frames as PNG files, each a 400 x 300 picture.
# usage: capture_run.sh SCRATCH LOCK CAPTURE FRAME_SUMS [RUNNER...]
set -eu
scratch=$1 lock=$2 capture=$3 sums=$4
shift 4
rm -rf "$scratch"
mkdir -p "$scratch"

"$@" "$capture" --raw | "$@" "$sums" > "$scratch/frames.fnv"
if ! cmp -s "$scratch/frames.fnv" "$lock"; then
  echo "raw stream: frames differ from the lock:" >&2
  diff "$lock" "$scratch/frames.fnv" | head -10 >&2
  exit 1
fi

"$@" "$capture" --png "$scratch/png" --frames 0-1600 --every 800
for n in 0000 0800 1600; do
  f=$scratch/png/palune-$n.png
  # The signature, then the header chunk's width and height, big-endian.
  head=$(od -An -tx1 -N24 "$f" | tr -d ' \n')
  if [ "$head" != "89504e470d0a1a0a0000000d49484452000001900000012c" ]; then
    echo "$f is not a 400 x 300 PNG picture: $head" >&2
    exit 1
  fi
done
rm -rf "$scratch"
echo "raw stream: 3601 frames as recorded; PNG files: frames 0, 800 and 1600"
