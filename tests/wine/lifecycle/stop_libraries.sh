#!/usr/bin/env bash
# A --stop loads no library of windows, the shell, COM or the registry: those
# are loaded at their first call, and a --stop makes none. It then starts
# about as fast as a program that uses kernel32 alone.
#
#   stop_libraries.sh <launcher>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-env.sh"
launcher="$1"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT

WINEDEBUG=+pid,+loaddll wine "$launcher" --stop </dev/null >"$out" 2>&1 || {
  echo "FAIL: the --stop ended with status $?: $(head -c 2000 "$out")"
  exit 1
}
# The launcher's own loads: a Wine that is only starting records those of its
# services too, each line under the id of the process that loads.
exe="$(basename "$launcher")"
pid="$(grep -F "loaddll" "$out" | grep -F "\\$exe\"" | head -n 1 | cut -d: -f1)"
[ -n "$pid" ] || { echo "FAIL: no load of $exe was seen: $(head -c 2000 "$out")"; exit 1; }
loaded="$(grep "^$pid:" "$out" | grep -o 'Loaded L"[^"]*"' | sed 's/.*\\//; s/"$//' | tr 'A-Z' 'a-z' | sort -u)"
grep -qx 'kernel32.dll' <<<"$loaded" || { echo "FAIL: no library load was seen: $(head -c 2000 "$out")"; exit 1; }
unwanted="$(grep -xE 'user32.dll|gdi32.dll|win32u.dll|shell32.dll|shlwapi.dll|comctl32.dll|ole32.dll|combase.dll|advapi32.dll' <<<"$loaded" || true)"
if [ -n "$unwanted" ]; then
  echo "FAIL: the --stop loaded $(tr '\n' ' ' <<<"$unwanted")(all it loaded: $(tr '\n' ' ' <<<"$loaded"))"
  exit 1
fi
echo "PASS: a --stop loaded only $(tr '\n' ' ' <<<"$loaded")"
