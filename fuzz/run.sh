#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for SECONDS seconds
# (default 7: about a minute for all of them), starting from the seed corpora and, where
# fuzz/NAME.dict exists, with that dictionary. New inputs go to BUILD/fuzz/corpus/NAME; a
# target that fails leaves its input in BUILD/fuzz/findings/NAME and its log in
# BUILD/fuzz/NAME.log, and the script then ends with status 1 after the other targets ran.
# An input that runs longer than TIMEOUT seconds (default 10) is such a failure too: libFuzzer
# keeps it as a "timeout-" finding, so a hang is reported instead of stalling the run.
#
# Usage: fuzz/run.sh [SECONDS] [TARGET...]   (environment: BUILD, the build folder, default
#        build-fuzz in the source folder; TIMEOUT, seconds per input)
set -eu

seconds=${1:-7}
timeout=${TIMEOUT:-10}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${BUILD:-$here/build-fuzz}" && cd "${BUILD:-$here/build-fuzz}" && pwd)
targets=${*:-"unpack_image line_editor orvdat ansi import expand extract locate resources"}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DORVEN_FUZZ=ON -DORVEN_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j4 --target fuzz_all >/dev/null

status=0
for name in $targets; do
  corpus=$build/fuzz/corpus/$name
  findings=$build/fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  dict=
  [ -f "$here/fuzz/$name.dict" ] && dict=-dict=$here/fuzz/$name.dict
  echo "== $name: $seconds s"
  if ! "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout="$timeout" \
      -print_final_stats=1 $dict -artifact_prefix="$findings/" -close_fd_mask=1 \
      "$corpus" "$build/fuzz/seeds/$name" >"$build/fuzz/$name.log" 2>&1; then
    if grep -q 'ERROR: libFuzzer: timeout' "$build/fuzz/$name.log"; then
      echo "   FAILED: an input ran longer than $timeout s (a hang); see $findings"
    else
      echo "   FAILED: see $build/fuzz/$name.log and $findings"
    fi
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' \
    "$build/fuzz/$name.log" | sed 's/^/   /' || true
done
exit $status
