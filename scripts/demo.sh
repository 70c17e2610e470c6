#!/usr/bin/env bash
# Installs what is missing, builds what the demo needs, and starts one program on the sample
# data:
#   scripts/demo.sh [infoview|joinform|korvelin]     (infoview when none is named)
#
# The build folder is the plain build of the README (build/): it is configured with the plain
# options when it has no cache yet, and its settings are never changed here.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  echo "usage: scripts/demo.sh [infoview|joinform|korvelin]"
}

# The demo, and the build targets it needs.
(($# <= 1)) || { usage >&2; exit 2; }
demo=${1:-infoview}
case "$demo" in
  infoview) targets=(infoview orv_sample) ;;
  joinform) targets=(joinform) ;;
  korvelin) targets=(korvelin sample_disk) ;;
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
export COLORTERM=${COLORTERM:-truecolor}
"run_${demo//-/_}"
