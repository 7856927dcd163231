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
  command -v Xvfb >/dev/null 2>&1 || { echo "missing command Xvfb (package xvfb)" >&2; return 1; }
  Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  echo $! > "$WINEPREFIX.xvfb.pid"
  local xvfb=$!
  # Up to 30 s: a loaded 2-core machine can take a while.
  for _ in $(seq 1 300); do
    xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && return 0
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb did not start on the display $DISPLAY" >&2
  return 1
}

# vorna_own_display <folder>: a display of one's own. Starts Xvfb on a free
# display number (written to <folder>/display), selects it and stops it when
# the calling script ends, with this prefix's wineserver.
vorna_own_display() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
  local xvfb=$!
  for _ in $(seq 1 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export VORNA_DISPLAY=":$(head -1 "$1/display")"
  export DISPLAY="$VORNA_DISPLAY"
  _VORNA_OWN_XVFB=$xvfb
  trap '_vorna_own_display_down' EXIT
}
_vorna_own_display_down() { wineserver -k >/dev/null 2>&1 || true; kill "$_VORNA_OWN_XVFB" 2>/dev/null || true; }

_vorna_step() {  # <what> <command...>: one step of making the prefix, its output to $log
  local what="$1"; shift
  "$@" </dev/null >>"$log" 2>&1 && return 0
  echo "Wine set-up failed: $what (exit code $?) for the prefix $WINEPREFIX; see $log" >&2
  return 1
}

# Each step of making the prefix must work: a prefix left half made would fail
# every program started in it later, far from the cause. A failure prints one
# line (the step, and the log with Wine's own words) and leaves the prefix
# unmarked, so the next run makes it again.
vorna_prefix_up() {
  [ -f "$WINEPREFIX/.vorna-ready" ] && return 0
  local log="$WINEPREFIX.setup.log"
  mkdir -p "$WINEPREFIX" || { echo "cannot make the Wine prefix folder $WINEPREFIX" >&2; return 1; }
  : >"$log"
  _vorna_step "wineboot -i" wineboot -i || return 1
  _vorna_step "wineserver -w" wineserver -w || return 1
  [ -f "$WINEPREFIX/system.reg" ] || {
    echo "Wine set-up failed: wineboot made no registry in $WINEPREFIX; see $log" >&2; return 1; }
  # Node.js refuses the Windows 7 that a new prefix reports.
  _vorna_step "setting Windows 10" wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f || return 1
  # One virtual desktop: the launcher, its boxes and the tests share it.
  _vorna_step "the virtual desktop" wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f || return 1
  _vorna_step "the desktop's size" wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f || return 1
  _vorna_step "wineserver -w" wineserver -w || return 1
  touch "$WINEPREFIX/.vorna-ready"
}

vorna_wine_up() {
  vorna_display_up || return 1
  vorna_prefix_up || return 1
  # A wineserver that lives for the whole run: otherwise Wine's background
  # processes, started by the first test, inherit that test's output pipe.
  wineserver -p >/dev/null 2>&1 || true  # fails when one is running already: fine
  wine cmd /c exit >/dev/null 2>&1 </dev/null ||
    { echo "Wine does not start programs in the prefix $WINEPREFIX (wine cmd /c exit failed)" >&2; return 1; }
  return 0
}

# Starts a program that keeps the virtual desktop alive until the wineserver
# stops (see tests/standins/desktop_keeper.cpp), and waits until the desktop
# is there: a test that came first would start it and hand it its pipe.
vorna_desktop_keeper() {
  [ -f "$1" ] || return 0
  local ready="$WINEPREFIX.desktop-ready"
  rm -f "$ready"
  wine "$1" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
  local keeper=$!
  # Up to 60 s: the first Wine window on a loaded 2-core machine is slow.
  for _ in $(seq 1 600); do
    [ -e "$ready" ] && { rm -f "$ready"; return 0; }
    kill -0 "$keeper" 2>/dev/null || break
    sleep 0.1
  done
  echo "Wine's virtual desktop did not come up (display $DISPLAY, prefix $WINEPREFIX)" >&2
  return 1
}

vorna_wine_down() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -f "$WINEPREFIX.xvfb.pid" ]; then
    kill "$(cat "$WINEPREFIX.xvfb.pid")" 2>/dev/null || true
    rm -f "$WINEPREFIX.xvfb.pid"
  fi
}
