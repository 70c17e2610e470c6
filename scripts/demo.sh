#!/usr/bin/env bash
# Installs what is missing, builds, and starts one program on the sample data:
#   scripts/demo.sh [infoview|joinform|korvelin]     (infoview when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 8)) && jobs=8
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEN_BENCHMARKS=OFF > /dev/null
cmake --build build -j"$jobs" > /dev/null
export COLORTERM=${COLORTERM:-truecolor}
case "${1:-infoview}" in
  infoview)
    cd "$root/build/examples/orv"
    exec "$root/build/bin/infoview" ;;
  joinform)
    mkdir -p "$root/build/demo/joinform"
    cd "$root/build/demo/joinform"
    echo "Application files are written to $(pwd)"
    "$root/build/bin/joinform" || true
    ls -l ;;
  korvelin)
    mkdir -p "$root/build/demo/korvelin/temp"
    export TEMP="$root/build/demo/korvelin/temp"
    exec "$root/build/bin/korvelin" "$root/build/examples/disk1" ;;
  *)
    echo "usage: scripts/demo.sh [infoview|joinform|korvelin]" >&2
    exit 2 ;;
esac
