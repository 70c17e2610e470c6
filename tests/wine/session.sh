#!/usr/bin/env bash
# One Wine session for a run of the Wine tests: an Xvfb display of 640 x 480 pixels (the
# screen of a VGA adapter) and a fresh Wine prefix, both in DIR; ended by their pids and
# `wineserver -k` for that prefix.
#   session.sh start DIR    (writes DIR/display, DIR/xvfb.pid, makes DIR/prefix)
#   session.sh stop DIR
set -uo pipefail
command=${1:?start or stop}
dir=${2:?session folder}
case $command in
  start)
    "$0" stop "$dir" >/dev/null 2>&1
    rm -rf "$dir" && mkdir -p "$dir"
    # Xvfb picks a free display and names it through the descriptor.
    Xvfb -displayfd 3 -screen 0 640x480x16 -nolisten tcp 3>"$dir/display.fd" >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
      [[ -s $dir/display.fd ]] && break
      sleep 0.1
    done
    if [[ ! -s $dir/display.fd ]]; then
      echo "Xvfb did not start" >&2
      exit 1
    fi
    echo ":$(head -1 "$dir/display.fd")" >"$dir/display"
    # Without Mono and Gecko, so that no offer to download them waits on the display.
    DISPLAY=$(cat "$dir/display") WINEPREFIX="$dir/prefix" WINEDEBUG=-all \
      WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >"$dir/wineboot.log" 2>&1
    # With no window manager, Wine's X11 driver by default gives the keyboard to the window it
    # holds active rather than to the one xdotool focused, so a key meant for a box that lies
    # under another task's box would be lost; without "take focus" the focused window gets it.
    DISPLAY=$(cat "$dir/display") WINEPREFIX="$dir/prefix" WINEDEBUG=-all \
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /t REG_SZ /d N /f \
      >"$dir/reg.log" 2>&1
    DISPLAY=$(cat "$dir/display") WINEPREFIX="$dir/prefix" wineserver -w
    grep -q '"UseTakeFocus"="N"' "$dir/prefix/user.reg" ||
      { echo "the prefix did not take UseTakeFocus=N" >&2; exit 1; }
    [[ -d $dir/prefix/drive_c ]] || { echo "wineboot made no prefix" >&2; exit 1; }
    ;;
  stop)
    [[ -d $dir/prefix ]] && WINEPREFIX="$dir/prefix" wineserver -k 2>/dev/null
    if [[ -s $dir/xvfb.pid ]]; then
      kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
      rm -f "$dir/xvfb.pid"
    fi
    exit 0
    ;;
  *)
    echo "usage: session.sh start|stop DIR" >&2
    exit 2
    ;;
esac
