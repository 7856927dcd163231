#!/usr/bin/env bash
# How long the setup's backup of the books takes (not part of the test run):
# setup-backup.exe of the windows build, under Wine with the real runtime, on
# books of the program's own form filled with entries, beside its floors
# measured in the same run: a plain copy of the file (cp) and backup.js alone
# (the setup's run adds a second runtime start that checks the copy).
#
#   scripts/bench-setup-backup.sh
#
#   BENCH_ENTRIES="10000 1000000 4000000"  entries in the books, one size each
#   BENCH_RUNS=3            runs per figure (medians are printed)
#   BENCH_PORT=3191         the port of the server that makes the books (must be free)
#   BENCH_TMP=/tmp          where the books and backups are written (and removed)
#   VORNA_WINEPREFIX, VORNA_DISPLAY   Wine prefix and X display (defaults:
#                           build/wineprefix-bench and :74)
# Needs the windows build (cmake --build build/windows --target installer).
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
ENTRIES="${BENCH_ENTRIES:-10000 1000000 4000000}"
RUNS="${BENCH_RUNS:-3}"
PORT="${BENCH_PORT:-3191}"
BUILD="$ROOT/build/windows"
HELPER="$BUILD/installer/installer_backup.gen/setup-backup.exe"
INSTALL="$BUILD/install"
[ -f "$HELPER" ] && [ -f "$INSTALL/runtime/node.exe" ] ||
  { echo "no $HELPER or $INSTALL: cmake --build build/windows --target installer"; exit 1; }

export VORNA_WINEPREFIX="${VORNA_WINEPREFIX:-$ROOT/build/wineprefix-bench}"
export VORNA_DISPLAY="${VORNA_DISPLAY:-:74}"
source "$ROOT/scripts/wine-env.sh"
vorna_wine_up || exit 1

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/vorna-setup-backup.XXXXXX")"
INST="$WORK/inst"
DOCS="$WORK/Documents"
SHELL_FOLDERS='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
win() { printf 'Z:%s' "${1//\//\\}"; }
finish() {
  wine reg delete "$SHELL_FOLDERS" /v Personal /f >/dev/null 2>&1 </dev/null
  rm -rf "$WORK"
  vorna_wine_down
}
trap finish EXIT
# The bench prefix is its own: its Documents folder may point at the bench's.
wine reg add "$SHELL_FOLDERS" /v Personal /t REG_EXPAND_SZ /d "$(win "$DOCS")" /f >/dev/null 2>&1 </dev/null
mkdir -p "$INST/data" "$DOCS"
cp -r "$INSTALL/." "$INST/"
NODE="$INST/runtime/node.exe"

ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The books as the server makes them, then filled by one statement.
make_books() {
  rm -f "$INST/data/app.db"*
  HOST=127.0.0.1 PORT="$PORT" DATA_DIR="$(win "$INST/data")" \
    wine "$NODE" "$(win "$INST/run.js")" >"$WORK/server.log" 2>&1 </dev/null &
  local server=$!
  for _ in $(seq 1 300); do
    curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$PORT/" && break
    sleep 0.1
  done
  kill -9 "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  for _ in $(seq 1 100); do
    ps -eo args= | NEEDLE="$(win "$INST/run.js")" awk 'index($0, ENVIRON["NEEDLE"]) { found = 1 } END { exit !found }' || break
    sleep 0.1
  done
  timeout 900 wine "$NODE" "$(win "$ROOT/tests/wine/runtime/fill_books.js")" "$(win "$INST/data/app.db")" "$1" 1234 \
    >"$WORK/fill.log" 2>&1 </dev/null || { echo "filling the books failed: $(cat "$WORK/fill.log")"; exit 1; }
}

for n in $ENTRIES; do
  make_books "$n"
  size="$(stat -c %s "$INST/data/app.db")"
  copy=() script=() setup=()
  for _ in $(seq 1 "$RUNS"); do
    t0="$(date +%s%N)"
    cp "$INST/data/app.db" "$WORK/plain.db"
    copy+=("$(ms_since "$t0")")
    rm -f "$WORK/plain.db"

    t0="$(date +%s%N)"
    wine "$NODE" "$(win "$INST/backup.js")" "$(win "$INST/data/app.db")" "$(win "$WORK/script.db")" \
      >/dev/null 2>"$WORK/script.err" </dev/null || { echo "backup.js failed: $(cat "$WORK/script.err")"; exit 1; }
    script+=("$(ms_since "$t0")")
    rm -f "$WORK/script.db"

    t0="$(date +%s%N)"
    wine "$HELPER" "$(win "$INST")" "$(win "$NODE")" "$(win "$INST/backup.js")" "$(win "$WORK/result")" \
      >/dev/null 2>&1 </dev/null || { echo "setup-backup.exe failed: $(iconv -f UTF-16 -t UTF-8 "$WORK/result")"; exit 1; }
    setup+=("$(ms_since "$t0")")
    rm -rf "$DOCS"/*
  done
  printf '%8s entries, %6s MiB: setup backup %6s ms   backup.js alone %6s ms   cp %5s ms\n' \
    "$n" "$((size / 1048576))" \
    "$(printf '%s\n' "${setup[@]}" | median)" "$(printf '%s\n' "${script[@]}" | median)" \
    "$(printf '%s\n' "${copy[@]}" | median)"
done
