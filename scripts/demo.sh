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
    # The sample disk is drive A:, the product goes to C:\VELMORA.
    mkdir -p "$root/build/demo/korvelin/temp" "$root/build/demo/korvelin/c"
    export TEMP="$root/build/demo/korvelin/temp"
    export ORVEN_DRIVE_A="$root/build/examples/disk1" ORVEN_DRIVE_C="$root/build/demo/korvelin/c"
    exec "$root/build/bin/korvelin" '/oC:\VELMORA' 'A:\' ;;
  *)
    echo "usage: scripts/demo.sh [infoview|joinform|korvelin]" >&2
    exit 2 ;;
esac
