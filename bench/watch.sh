#!/bin/bash
# watch.sh BUILD — the cost of watching: the whole show on a private Xvfb per run, as CPU seconds
# (user and system, the whole process) over its minute, in a window x1 and x3 and full screen at
# 1920 x 1080 and 3840 x 2160, on the SDL 1.2 layer on SDL2 with the renderer the demo chooses
# (on a machine without a GPU, SDL's software one), the same with OpenGL asked for (what SDL2
# takes by itself), and classic SDL 1.2.15, with the frames shown a second (the test spy counts
# the flips; the show keeps its time either way). Four runs at a time; prints a Markdown table.
# shellcheck disable=SC2086 # the cases and the libraries' settings are lists of words
set -eu
build=$1
classic=$(sh "$(dirname "$0")/../scripts/classic-sdl.sh" "$build/classic-sdl")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
libs=(compat opengl classic)
declare -A lib_env=([compat]="" [opengl]="SDL_RENDER_DRIVER=opengl" [classic]="LD_LIBRARY_PATH=$classic")
cases=("window1 1920x1080" "window3 1920x1080 --scale 3" "full1080 1920x1080 -f"
  "full2160 3840x2160 -f")

# One run: the show on its own X server; writes "cpu-seconds wall-seconds flips" to $tmp/NAME.
one() {
  local name=$1 screen=$2 env=$3
  shift 3
  # -noreset: classic SDL 1.2.15, as the server's first client, connects twice, and a server that
  # resets between the two refuses the second now and then.
  Xvfb -noreset -displayfd 3 -nolisten tcp -screen 0 "${screen}x24" 3>"$tmp/$name.display" 2>/dev/null &
  local xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp/$name.display" ] && break; sleep 0.1; done
  local start end
  start=$(date +%s.%N)
  env DISPLAY=":$(cat "$tmp/$name.display")" $env LD_PRELOAD="$build/tests/libsdlspy.so" \
    PALUNE_SPY_LOG="$tmp/$name.log" /usr/bin/time -f "%U %S" -o "$tmp/$name.time" \
    "$build/palune" "$@" 2>/dev/null
  end=$(date +%s.%N)
  kill "$xvfb"
  echo "$(awk '{print $1 + $2}' "$tmp/$name.time") $(echo "$end - $start" | bc)" \
    "$(grep -c '^SDL_Flip ' "$tmp/$name.log")" >"$tmp/$name"
}

running=0
for c in "${cases[@]}"; do
  for lib in "${libs[@]}"; do
    set -- $c
    name=$1 screen=$2
    shift 2
    one "$name-$lib" "$screen" "${lib_env[$lib]}" "$@" &
    running=$((running + 1))
    if [ $running -ge 4 ]; then wait -n; running=$((running - 1)); fi
  done
done
wait

echo "| CPU seconds a minute (frames shown a second) | SDL 1.2 on SDL2, the demo's choice | the same, OpenGL asked for | classic SDL 1.2.15 |"
echo "|---|---|---|---|"
for c in "${cases[@]}"; do
  set -- $c
  case $1 in
  window1) what="window, 400 × 300" ;;
  window3) what="window ×3, 1200 × 900" ;;
  full1080) what="full screen 1920 × 1080" ;;
  full2160) what="full screen 3840 × 2160" ;;
  esac
  row="| $what"
  for lib in "${libs[@]}"; do
    read -r cpu wall flips <"$tmp/$1-$lib"
    row="$row | $(echo "$cpu $wall $flips" | awk '{printf "%.1f s (%.0f)", $1 * 60 / $2, $3 / $2}')"
  done
  echo "$row |"
done
