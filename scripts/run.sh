#!/usr/bin/env bash
# Installs what is missing, builds the launcher's installation folder (and only
# that), and starts VORNA Accounting under Wine, on the current X display or
# on Xvfb when there is none. A second run with nothing changed starts at once.
# On Windows, run "build/windows/install/VORNA Accounting.exe" itself.
#
#   scripts/run.sh            start the program (a second run opens its window again)
#   scripts/run.sh --stop     stop it (and the Xvfb and wineserver this command started)
#   scripts/run.sh --backup   make a backup of the books
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
BUILD="$ROOT/build/windows"

"$ROOT/scripts/setup.sh" || exit 1
# Configured once; later builds re-run CMake by themselves when its files change.
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake --preset windows >/dev/null || { echo "configure failed: preset windows"; exit 1; }
fi
# The launcher, run.js with its helpers and runtime/node.exe: no tests.
cmake --build "$BUILD" --target vorna_launcher_install -j "$(nproc)" ||
  { echo "build failed: the installation folder"; exit 1; }

INSTALL="$BUILD/install"
EXE="$(find "$INSTALL" -maxdepth 1 -name '*.exe' | head -1)"
[ -n "$EXE" ] || { echo "no launcher in $INSTALL"; exit 1; }
PORT="$(sed -n 's/^VORNA_PORT:STRING=//p' "$BUILD/CMakeCache.txt")"
URL="http://localhost:${PORT:-3000}"

# Use the real display when there is one, else a virtual one.
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  export VORNA_DISPLAY="$DISPLAY"
fi
export VORNA_WINEPREFIX="${VORNA_WINEPREFIX:-$ROOT/build/wineprefix}"
source "$ROOT/scripts/wine-env.sh"
vorna_wine_up || exit 1

mkdir -p "$ROOT/build/run"
# Output to files, never a pipe: the server child keeps its handles open.
out="$ROOT/build/run/wine-stdout.log"
err="$ROOT/build/run/wine-stderr.log"
case "${1:-}" in
  --stop|--STOP)
    wine "$EXE" "$@" >"$out" 2>"$err" </dev/null || true
    vorna_wine_down
    echo "$(basename "$EXE") stopped."
    exit 0 ;;
  --backup|--BACKUP)
    wine "$EXE" "$@" >"$out" 2>"$err" </dev/null || true
    echo "$(basename "$EXE") --backup: done (the copy is in the Documents folder of Wine's user, $HOME)."
    exit 0 ;;
esac

answers() { curl -s -o /dev/null --max-time 2 "http://127.0.0.1:${PORT:-3000}/"; }

wine "$EXE" "$@" >"$out" 2>"$err" </dev/null &
launcher=$!
# The launcher waits up to 90 s for its server. A second start only signals
# the running launcher and ends; that one's server may be starting again.
deadline=$((SECONDS + 120))
until answers; do
  if ! kill -0 "$launcher" 2>/dev/null && [ "$deadline" -gt $((SECONDS + 15)) ]; then
    deadline=$((SECONDS + 15))
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "Nothing answers at $URL; the launcher may show a message on display $DISPLAY."
    echo "See $INSTALL/data/launcher.log, $INSTALL/data/server-errors.log and $err."
    exit 1
  fi
  sleep 0.5
done

shot="$ROOT/build/run/screen.png"
cat <<INFO
$(basename "$EXE") runs (display $DISPLAY, Wine prefix $WINEPREFIX).
  The program:  $URL  (open it in any browser of this machine; Wine's programs share 127.0.0.1)
  Tray icon:    bottom right of Wine's virtual desktop (1024x768) on display $DISPLAY
  A picture:    xwd -root -display $DISPLAY | convert xwd:- $shot
  Logs:         $INSTALL/data/launcher.log, server.log, server-errors.log
  Stop it:      scripts/run.sh --stop
INFO
