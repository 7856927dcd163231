#!/usr/bin/env bash
# Installs what is missing, builds the launcher and its installation folder,
# and starts VORNA Accounting under Wine (with Xvfb when there is no display).
# On Windows, run "build/windows/install/VORNA Accounting.exe" itself.
#
#   scripts/run.sh            start the program (a second run opens its window again)
#   scripts/run.sh --stop     stop it
#   scripts/run.sh --backup   make a backup of the books
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

"$ROOT/scripts/setup.sh"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

INSTALL="$ROOT/build/windows/install"
EXE="$(find "$INSTALL" -maxdepth 1 -name '*.exe' | head -1)"
[ -n "$EXE" ] || { echo "no launcher in $INSTALL" >&2; exit 1; }

# Use the real display when there is one, else a virtual one.
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  export VORNA_DISPLAY="$DISPLAY"
fi
export VORNA_WINEPREFIX="${VORNA_WINEPREFIX:-$ROOT/build/wineprefix}"
source "$ROOT/scripts/wine-env.sh"
vorna_wine_up

mkdir -p "$ROOT/build/run"
# Output to files, never a pipe: the server child keeps its handles open.
out="$ROOT/build/run/wine-stdout.log"
err="$ROOT/build/run/wine-stderr.log"
case "${1:-}" in
  --stop|--STOP|--backup|--BACKUP)
    # One-shot modes end by themselves.
    wine "$EXE" "$@" >"$out" 2>"$err" </dev/null
    echo "$(basename "$EXE") $1: done."
    exit 0 ;;
esac
wine "$EXE" "$@" >"$out" 2>"$err" </dev/null &
echo "Started $(basename "$EXE") (display $DISPLAY, prefix $WINEPREFIX)."
echo "Launcher log: $INSTALL/data/launcher.log"
PORT="$(sed -n 's/^VORNA_PORT:STRING=//p' "$ROOT/build/windows/CMakeCache.txt")"
echo "The program answers at http://localhost:${PORT:-3000} once its server is up."
