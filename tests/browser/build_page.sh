#!/usr/bin/env bash
# Builds the web page for the page test: build_page.sh SOURCE BUILD ORVDAT. Exit 77 (skipped)
# when emscripten is not installed.
set -euo pipefail
source=$1 build=$2 orvdat=$3
if ! command -v emcmake >/dev/null || ! command -v emcc >/dev/null; then
  echo "browser_page_build: emscripten is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
BUILD=$build source "$source/web/emscripten_env.sh"
emcmake cmake -S "$source" -B "$build" -DORVEN_WERROR=ON -DORVEN_HOST_ORVDAT="$orvdat" >/dev/null
cmake --build "$build" -j4
