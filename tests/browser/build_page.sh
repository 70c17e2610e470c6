#!/usr/bin/env bash
# Builds the web page for the page test: build_page.sh SOURCE BUILD ORVDAT. Exit 77 (skipped)
# when emscripten is not installed.
set -euo pipefail
source=$1 build=$2 orvdat=$3
if ! command -v emcmake >/dev/null || ! command -v emcc >/dev/null; then
  echo "browser_page_build: emscripten is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
# Debian's emscripten keeps its system libraries in a cache it builds on first use; where that
# cache cannot be written (another user's), the build keeps a cache of its own.
if [[ -z "${EM_CACHE:-}" ]]; then
  cache=$(readlink -f /usr/share/emscripten/cache || echo /usr/share/emscripten/cache)
  if [[ ! -w "$cache" ]]; then
    export EM_CACHE="$build/emscripten-cache"
  fi
fi
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$source" -B "$build" -DORVEN_WERROR=ON -DORVEN_HOST_ORVDAT="$orvdat" >/dev/null
cmake --build "$build" -j4
