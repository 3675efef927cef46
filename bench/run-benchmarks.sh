#!/bin/sh
# Runs every benchmark built beside this script.
cd "$(dirname "$0")" || exit 1
status=0
for b in ./bench_*; do
  [ -x "$b" ] || continue
  echo "== ${b#./bench_}"
  "$b" || status=1
done
exit $status
