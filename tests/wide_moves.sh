#!/bin/sh
# wide_moves.sh — fails if PROGRAM has any aligned move of a 32- or 64-byte vector register, or
# no 64-byte code at all to look at (the check would then prove nothing).
# usage: wide_moves.sh OBJDUMP PROGRAM
set -eu
"$1" -d --no-show-raw-insn "$2" | awk '
  /%zmm/ { wide++ }
  /vmov(dqa|dqa32|dqa64|aps|apd|ntdq|ntps|ntpd)[ \t].*%[yz]mm/ { aligned++; if (aligned <= 5) print }
  END {
    printf "%d instructions on zmm registers, %d aligned moves of ymm or zmm\n", wide, aligned
    exit !(wide > 0 && aligned == 0)
  }'
