# Sourced by the scripts that run Windows programs under Wine. Sets up (once)
# and selects the project's own Wine prefix, display and wineserver.
#
#   VORNA_WINEPREFIX  the prefix to use       (default: <repo>/build/wineprefix)
#   VORNA_DISPLAY     the X display to use    (default: :77; Xvfb is started on it if needed)
#
# vorna_wine_up     creates the prefix (Windows 10, virtual desktop), starts Xvfb
#                   and keeps a wineserver running for the whole run
# vorna_wine_down   stops this prefix's wineserver (and the Xvfb we started)
VORNA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${VORNA_WINEPREFIX:-$VORNA_ROOT/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export DISPLAY="${VORNA_DISPLAY:-:77}"
# Non-ASCII Unix paths need a UTF-8 locale.
case "${LC_ALL:-${LANG:-}}" in *UTF-8*|*utf8*) ;; *) export LC_ALL=C.UTF-8 ;; esac

vorna_display_up() {
  local n="${DISPLAY#:}"
  if [ -e "/tmp/.X11-unix/X$n" ] && xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then return 0; fi
  rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
  Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  echo $! > "$WINEPREFIX.xvfb.pid"
  for _ in $(seq 1 50); do
    xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on $DISPLAY" >&2
  return 1
}

vorna_prefix_up() {
  if [ ! -f "$WINEPREFIX/.vorna-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    # Node.js refuses the Windows 7 that a new prefix reports.
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    # One virtual desktop: the launcher, its boxes and the tests share it.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.vorna-ready"
  fi
}

vorna_wine_up() {
  vorna_display_up || return 1
  vorna_prefix_up || return 1
  # A wineserver that lives for the whole run: otherwise Wine's background
  # processes, started by the first test, inherit that test's output pipe.
  wineserver -p >/dev/null 2>&1 || true  # fails when one is running already: fine
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  return 0
}

# Starts a program that keeps the virtual desktop alive until the wineserver
# stops (see tests/standins/desktop_keeper.cpp).
vorna_desktop_keeper() {
  [ -f "$1" ] || return 0
  wine "$1" </dev/null >/dev/null 2>&1 &
  sleep 1
}

vorna_wine_down() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -f "$WINEPREFIX.xvfb.pid" ]; then
    kill "$(cat "$WINEPREFIX.xvfb.pid")" 2>/dev/null || true
    rm -f "$WINEPREFIX.xvfb.pid"
  fi
}
