#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing, and what the tests of
# the genuine Windows 3.0 build need: the 32-bit Wine (i386 packages), Xvfb, xdotool, xwininfo
# (x11-utils) and ImageMagick, with the i386 architecture added first when it is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  installed "$pkg" || missing+=("$pkg")
done < "$here/packages.txt"
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# Wine runs 16-bit Windows programs only in its 32-bit form.
wine_packages=(wine wine32:i386 xvfb xdotool x11-utils imagemagick)
wine_missing=()
for pkg in "${wine_packages[@]}"; do
  installed "$pkg" || wine_missing+=("$pkg")
done
if ((${#wine_missing[@]})); then
  echo "Installing for the Windows 3.0 tests: ${wine_missing[*]}"
  added_i386=false
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    added_i386=true
  fi
  # Without them everything else still builds and runs; the Wine tests say they are off.
  if ! { "${sudo_cmd[@]}" apt-get update -qq &&
         "${sudo_cmd[@]}" apt-get install -y -qq "${wine_missing[@]}"; }; then
    echo "install-deps: could not install ${wine_missing[*]}; the Wine tests will be off" >&2
    if $added_i386; then "${sudo_cmd[@]}" dpkg --remove-architecture i386 || true; fi
  fi
fi
