# Sourced before emcmake (scripts/demo.sh web, the page test's build): the environment Debian's
# emscripten needs. BUILD is the web build's folder.
#
# Its optimizer runs on Node.js with Debian's acorn, which a Node.js from elsewhere finds only
# through NODE_PATH. Its system libraries are built into a cache on first use (a few minutes);
# where the shared cache cannot be written (another user's), the build keeps a cache of its own.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if [[ -z "${EM_CACHE:-}" ]]; then
  _orven_cache=$(readlink -f /usr/share/emscripten/cache || echo /usr/share/emscripten/cache)
  if [[ ! -w "$_orven_cache" ]]; then
    export EM_CACHE="$BUILD/emscripten-cache"
    mkdir -p "$EM_CACHE"
  fi
  unset _orven_cache
fi
