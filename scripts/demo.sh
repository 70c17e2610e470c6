#!/usr/bin/env bash
# Installs what is missing, builds, and starts one program on the sample data:
#   scripts/demo.sh [infoview|joinform|korvelin|korvelin-win]     (infoview when none is named)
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
  korvelin-win)
    # The genuine Windows 3.0 loader under Wine on the sample disk build/win16/disk1, in a Wine
    # desktop of 640 x 480 on the user's display, or on an Xvfb display started here.
    demo="$root/build/demo/korvelin-win"
    mkdir -p "$demo"
    export WINEPREFIX="$demo/prefix" WINEDEBUG=-all
    if [[ -z ${DISPLAY:-} ]]; then
      Xvfb -displayfd 3 -screen 0 1024x768x16 -nolisten tcp 3>"$demo/display" >/dev/null 2>&1 &
      xvfb=$!
      trap 'WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null; kill $xvfb 2>/dev/null' EXIT
      trap 'exit 130' INT TERM
      while [[ ! -s $demo/display ]]; do sleep 0.1; done
      export DISPLAY=":$(head -1 "$demo/display")"
      echo "No DISPLAY: Wine draws on the Xvfb display $DISPLAY. To look and answer:"
      echo "  DISPLAY=$DISPLAY import -window root shot.png     (a screenshot)"
      echo "  DISPLAY=$DISPLAY xdotool mousemove 320 240 click 1 key Return   (OK in a box)"
    fi
    [[ -d $WINEPREFIX/drive_c ]] || wineboot -i > /dev/null 2>&1
    cd "$root/build/win16/disk1"
    echo "The product goes to $demo/VELMORA"
    wine explorer /desktop=Velmora,640x480 KORVELIN.EXE "/o$(winepath -w "$demo")\\VELMORA"
    wineserver -w ;;
  *)
    echo "usage: scripts/demo.sh [infoview|joinform|korvelin|korvelin-win]" >&2
    exit 2 ;;
esac
