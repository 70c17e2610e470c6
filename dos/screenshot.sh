#!/usr/bin/env bash
# Runs INFOVIEW.EXE in DOSBox, headless, on the sample ORV.DAT with a key script that opens the
# first picture, and draws the screen it leaves as a PNG:
#   dos/screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-docs/infoview-dos.png}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/d"
cp "$build/examples/orv/ORV.DAT" "$work/c/ORV.DAT"
cp "$build/dos/INFOVIEW.EXE" "$work/d/INFOVIEW.EXE"
printf '\r\r' > "$work/d/KEYS.BIN"   # Enter on the first category, Enter on its picture
printf '@echo off\r\nSET ORVEN_KEYS=D:\\KEYS.BIN\r\nSET ORVEN_SCREEN=D:\\SCREEN.BIN\r\nD:\\INFOVIEW.EXE\r\nexit\r\n' \
  > "$work/d/RUN.BAT"
printf '[sdl]\noutput=surface\n[cpu]\ncycles=fixed 200000\n[mixer]\nnosound=true\n[dos]\nkeyboardlayout=none\n' \
  > "$work/dosbox.conf"
HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 \
  dosbox -conf "$work/dosbox.conf" -noconsole -c "mount c \"$work/c\"" -c "mount d \"$work/d\"" \
  -c "c:" -c "D:\\RUN.BAT" > /dev/null 2>&1
mkdir -p "$(dirname "$out")"
"$build/bin/cellpng" --cell-width=9 "$work/d/SCREEN.BIN" "$out"
echo "wrote $out"
