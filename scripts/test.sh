#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a normal build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of every fuzz target.
set -euo pipefail
usage() {
  echo "usage: scripts/test.sh"
  echo "Installs what is missing, builds build/ and build-sanitize/ and runs every test in both"
  echo "(the Wine tests in build/ only), then a short run of every fuzz target in build-fuzz/."
}
case ${1:-} in
  "") ;;
  -h | --help) usage; exit 0 ;;
  *) echo "scripts/test.sh: no option '$1'" >&2; usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
# Each stage names itself, so that a log shows at once where a run stopped.
stage() { printf '\n==== test.sh: %s\n' "$*"; }
stage "installing what is missing"
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 8)) && jobs=8

stage "normal build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEN_WERROR=ON -DORVEN_BENCHMARKS=ON
cmake --build build -j"$jobs"
stage "tests of the normal build"
ctest --test-dir build --output-on-failure -j"$jobs" -LE wine
stage "the genuine Windows build under Wine"
# The genuine Windows build under Wine, each case once: a case that fails is a fault to look at.
ctest --test-dir build --output-on-failure -L wine

stage "sanitizer build (build-sanitize/)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORVEN_SANITIZE=ON -DORVEN_WERROR=ON \
  -DORVEN_BENCHMARKS=OFF
cmake --build build-sanitize -j"$jobs"
stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# The Wine tests run 16-bit code that no sanitizer sees: they run once, in the first build.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -LE wine
stage "fuzz targets (build-fuzz/)"
# A short run of every fuzz target (clang, libFuzzer, ASan, UBSan): about a minute in all.
BUILD="$(pwd)/build-fuzz" fuzz/run.sh 7
echo "All tests passed."
