#!/usr/bin/env bash
# Installs what is missing, builds what the demo needs, and starts one program on the sample
# data:
#   scripts/demo.sh [infoview|joinform|korvelin|korvelin-win|web]     (infoview when none is named)
#
# web builds the web page with emscripten into build-web/web/ and serves it on 127.0.0.1 (port
# ORVEN_WEB_PORT, default 8000) until Ctrl-C.
#
# The build folder is the plain build of the README (build/): it is configured with the plain
# options when it has no cache yet, and its settings are never changed here.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  echo "usage: scripts/demo.sh [infoview|joinform|korvelin|korvelin-win|web]"
}

# The demo, and the build targets it needs.
(($# <= 1)) || { usage >&2; exit 2; }
demo=${1:-infoview}
case "$demo" in
  infoview) targets=(infoview orv_sample) ;;
  joinform) targets=(joinform) ;;
  korvelin) targets=(korvelin sample_disk) ;;
  korvelin-win) targets=(win16_disk) ;;
  # The page's sample ORV.DAT is built by the host build's orvdat.
  web) targets=(orvdat) ;;
  -h | --help) usage; exit 0 ;;
  *) echo "scripts/demo.sh: no demo named '$demo'" >&2; usage >&2; exit 2 ;;
esac

run_infoview() {
  exec "$root/build/bin/infoview" "$root/build/examples/orv"
}

run_joinform() {
  mkdir -p "$root/build/demo/joinform"
  cd "$root/build/demo/joinform"
  echo "Application files are written to $(pwd)"
  "$root/build/bin/joinform" || true
  ls -l
}

run_korvelin() {
  # The sample disk is drive A:, the product goes to C:\VELMORA.
  mkdir -p "$root/build/demo/korvelin/temp" "$root/build/demo/korvelin/c"
  export TEMP="$root/build/demo/korvelin/temp"
  export ORVEN_DRIVE_A="$root/build/examples/disk1" ORVEN_DRIVE_C="$root/build/demo/korvelin/c"
  exec "$root/build/bin/korvelin" '/oC:\VELMORA' 'A:\'
}

run_korvelin_win() {
  # The genuine Windows 3.0 loader under Wine on the sample disk build/win16/disk1, in a Wine
  # desktop of 640 x 480 on the user's display, or on an Xvfb display started here.
  local work="$root/build/demo/korvelin-win"
  mkdir -p "$work"
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all
  if [[ -z ${DISPLAY:-} ]]; then
    Xvfb -displayfd 3 -screen 0 1024x768x16 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb=$!
    trap 'WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null; kill $xvfb 2>/dev/null' EXIT
    trap 'exit 130' INT TERM
    while [[ ! -s $work/display ]]; do sleep 0.1; done
    export DISPLAY=":$(head -1 "$work/display")"
    echo "No DISPLAY: Wine draws on the Xvfb display $DISPLAY. To look and answer:"
    echo "  DISPLAY=$DISPLAY import -window root shot.png     (a screenshot)"
    echo "  DISPLAY=$DISPLAY xdotool mousemove 320 240 click 1 key Return   (OK in a box)"
  fi
  [[ -d $WINEPREFIX/drive_c ]] || wineboot -i > /dev/null 2>&1
  cd "$root/build/win16/disk1"
  echo "The product goes to $work/VELMORA"
  wine explorer /desktop=Velmora,640x480 KORVELIN.EXE "/o$(winepath -w "$work")\\VELMORA"
  wineserver -w
}

run_web() {
  BUILD="$root/build-web" source "$root/web/emscripten_env.sh"
  echo "==> Building the web page into build-web/web"
  emcmake cmake -S . -B build-web --log-level=WARNING -DORVEN_HOST_ORVDAT="$root/build/bin/orvdat" \
    > /dev/null
  cmake --build build-web -j"$jobs"
  local port=${ORVEN_WEB_PORT:-8000}
  echo "==> Serving the page at http://127.0.0.1:$port/ (Ctrl-C ends)"
  echo "    joinform: http://127.0.0.1:$port/joinform.html"
  echo "    infoview: http://127.0.0.1:$port/infoview.html"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/build-web/web"
}

scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 8)) && jobs=8
if [[ ! -f build/CMakeCache.txt ]]; then
  echo "==> Configuring build/ (the plain build of the README)"
  cmake -S . -B build --log-level=WARNING
fi
echo "==> Building ${targets[*]}"
cmake --build build -j"$jobs" --target "${targets[@]}"
echo "==> Starting $demo"
# The colours the terminal has: COLORTERM when it says so; else true colour when the terminfo
# entry of TERM knows direct colour (the RGB capability, or 2^24 colours); else none is claimed,
# and the programs take 256 colours from a TERM that names them, or the 16 ANSI colours.
if [[ -z ${COLORTERM:-} && -n ${TERM:-} ]] && command -v tput > /dev/null; then
  if tput -T "$TERM" RGB > /dev/null 2>&1 ||
    (($(tput -T "$TERM" colors 2> /dev/null || echo 0) >= 16777216)); then
    export COLORTERM=truecolor
  fi
fi
"run_${demo//-/_}"
