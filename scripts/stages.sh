#!/bin/sh
# stages.sh STAGE... — runs `make STAGE` for each stage in turn, stopping at the first that
# fails, and prints at the end how long each one took, failed or not: what `make test` is.
set -u
report=""
status=0
start=$(date +%s)
for stage; do
  began=$(date +%s)
  make --no-print-directory "$stage" || status=$?
  took=$(($(date +%s) - began))
  line=$(printf '  %-16s %3d min %02d s' "$stage" $((took / 60)) $((took % 60)))
  [ "$status" -ne 0 ] && line="$line  FAILED"
  report="$report$line
"
  [ "$status" -ne 0 ] && break
done
all=$(($(date +%s) - start))
printf '\npalune: the stages of the tests\n%s  %-16s %3d min %02d s\n' "$report" "in all" \
  $((all / 60)) $((all % 60)) >&2
exit "$status"
