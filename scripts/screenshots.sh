#!/usr/bin/env bash
# Draws the README's pictures of the terminal versions from headless runs: a key script in, the
# text screen dumped when the keys run out (ORVEN_SCREEN), drawn by cellpng with the VGA palette
# and the console font.
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]      (defaults: build, docs)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-docs}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# shot NAME FOLDER KEYS PROGRAM: runs PROGRAM in FOLDER on the keys (printf syntax) and draws the
# screen it shows when they run out.
shot() {
  local name=$1 folder=$2 keys=$3 program=$4
  printf "$keys" > "$work/$name.keys"
  (cd "$folder" && ORVEN_KEYS="$work/$name.keys" ORVEN_SCREEN="$work/$name.bin" \
     "$build/bin/$program" > /dev/null) || [[ $? == 250 ]]
  "$build/bin/cellpng" --cell-width=9 "$work/$name.bin" "$out/$name.png"
  echo "wrote $out/$name.png"
}

mkdir -p "$work/joinform"
shot joinform "$work/joinform" "" joinform                  # the title screen
shot joinform-questionnaire "$work/joinform" \
  '\r1ace' joinform
orv="$build/examples/orv"
shot infoview-picture "$orv" '\r\r' infoview        # the first entry of the first category
shot infoview-article "$orv" '\r\000\120\r' infoview # Down to the second entry, an article
