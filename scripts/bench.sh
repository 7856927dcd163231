#!/usr/bin/env bash
# Benchmarks of the launcher (not part of the test run). Builds the launcher
# and the stand-ins (windows preset, port $BENCH_PORT), the bench programs
# (bench/, natively and for Windows), and prints each figure beside its floor,
# measured in the same run:
#   - executable size against a bare message-loop program built the same way;
#   - under Wine: idle CPU and memory, second start, cold start, --stop;
#   - the error-log tail on logs of 1 KiB, 100 MiB and 1 GiB, natively and
#     under Wine, against a plain read of the whole file;
#   - with the installation's node.exe under Wine: the server's start until
#     it listens, and the cost of telling a new account name from the others
#     (bench/names_bench.js).
#
#   scripts/bench.sh
#   scripts/bench.sh soak   only the soak: a --background primary with the real
#                        server through rounds of second starts, --backup runs
#                        and server crashes, its threads, handles, GDI objects,
#                        windows and RssAnon after each round beside a floor
#                        program's; PASS or FAIL (exit status 1)
#   scripts/bench.sh books  only the books server against the size of its
#                        books (bench/books_bench.js): the installation's
#                        node.exe under Wine, books of 10,000 to 1,000,000
#                        entries, each figure beside the smallest books', the
#                        background check's time and memory, and whether the
#                        start and the memory stay within 1.5 times the
#                        smallest books'
#
#   BENCH_RUNS=5         runs per figure (medians are printed)
#   BENCH_IDLE_SECONDS=20  length of each idle sample
#   BENCH_IDLE_RUNS=3    idle samples (the median is printed)
#   BENCH_PORT=3190      the launcher's port for the run (must be free)
#   BENCH_TAIL_SIZES="1024 104857600 1073741824"  error-log sizes in bytes
#   BENCH_TMP=/tmp       where the error logs are written (and removed)
#   BENCH_BUILD=build/bench  prefix of the three build folders
#   BENCH_JOBS=$(nproc)  parallel build jobs
#   BENCH_SOAK_ROUNDS=5  soak rounds; each round has
#   BENCH_SOAK_SECONDS=300  second starts,
#   BENCH_SOAK_BACKUPS=30   --backup runs and
#   BENCH_SOAK_CRASHES=15   server crashes
#   BENCH_BOOKS_SIZES="10000 100000 1000000"  entries of the books measured
#   BENCH_APP=server-app  the server measured by the books mode (another
#                        server-app folder, an older one say, is measured the
#                        same way)
#   VORNA_WINEPREFIX, VORNA_DISPLAY   Wine prefix and X display (defaults:
#                        build/wineprefix-bench and :74)
set -uo pipefail
MODE="${1:-all}"
case "$MODE" in all | soak | books) ;; *) echo "usage: scripts/bench.sh [soak | books]" >&2; exit 2 ;; esac
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
RUNS="${BENCH_RUNS:-5}"
IDLE="${BENCH_IDLE_SECONDS:-20}"
IDLE_RUNS="${BENCH_IDLE_RUNS:-3}"
PORT="${BENCH_PORT:-3190}"
SIZES="${BENCH_TAIL_SIZES:-1024 104857600 1073741824}"
TMP="${BENCH_TMP:-/tmp}"
SOAK_ROUNDS="${BENCH_SOAK_ROUNDS:-5}"
SOAK_SECONDS="${BENCH_SOAK_SECONDS:-300}"
SOAK_BACKUPS="${BENCH_SOAK_BACKUPS:-30}"
SOAK_CRASHES="${BENCH_SOAK_CRASHES:-15}"
JOBS="${BENCH_JOBS:-$(nproc)}"
BUILD="${BENCH_BUILD:-$ROOT/build/bench}"
LAUNCHER_BUILD="$BUILD-win"
TOOLS_WIN="$BUILD-tools-win"
TOOLS_NATIVE="$BUILD-tools-native"

step() { echo "== $*"; }
quiet() {  # runs a build step, shows its output only when it fails
  local log
  log="$(mktemp)"
  if ! "$@" >"$log" 2>&1; then
    tail -40 "$log"
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

# The books mode needs no build: the server's scripts, the pinned runtime and
# the server's packages, put together as the installation holds them.
if [ "$MODE" = books ]; then
  BOOKS_SIZES="${BENCH_BOOKS_SIZES:-10000 100000 1000000}"
  BOOKS_APP="$(cd "${BENCH_APP:-$ROOT/server-app}" && pwd)" || exit 1
  node_exe="$(scripts/fetch-node.sh)" || exit 1
  modules="$(scripts/fetch-server-modules.sh)" || exit 1
  work="$(mktemp -d "$TMP/vorna-books-bench.XXXXXX")"
  cp -r "$BOOKS_APP" "$work/app" && rm -rf "$work/app/node_modules" "$work/app/data" &&
    cp -r "$modules" "$work/app/node_modules" || { echo "cannot copy the server into $work"; exit 1; }
  export VORNA_WINEPREFIX="${VORNA_WINEPREFIX:-$ROOT/build/wineprefix-bench}"
  export VORNA_DISPLAY="${VORNA_DISPLAY:-:74}"
  mkdir -p "$(dirname "$VORNA_WINEPREFIX")"
  source "$ROOT/scripts/wine-env.sh"
  vorna_wine_up || { echo "Wine could not be set up"; exit 1; }
  trap 'vorna_wine_down; rm -rf "$work"' EXIT
  step "the books server ($BOOKS_APP) under Wine, books of $BOOKS_SIZES entries, $RUNS runs each"
  node "$ROOT/bench/books_bench.js" "$node_exe" "$work/app" "$PORT" "$work/books" "$RUNS" $BOOKS_SIZES
  exit $?
fi

step "building (launcher on port $PORT, stand-ins, bench programs)"
quiet cmake --preset windows -B "$LAUNCHER_BUILD" -DVORNA_PORT="$PORT"
quiet cmake --build "$LAUNCHER_BUILD" --target vorna_launcher vorna_launcher_install server_standin recorder desktop_keeper -j "$JOBS"
quiet cmake -S bench -B "$TOOLS_WIN" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
quiet cmake --build "$TOOLS_WIN" -j "$JOBS"
quiet cmake -S bench -B "$TOOLS_NATIVE" -G Ninja -DCMAKE_BUILD_TYPE=Release
quiet cmake --build "$TOOLS_NATIVE" -j "$JOBS"

LAUNCHER_EXE="$LAUNCHER_BUILD/launcher/VORNA Accounting.exe"
STANDINS="$LAUNCHER_BUILD/standins"
winpath() { echo "Z:${1//\//\\}"; }
wine_up() {
  export VORNA_WINEPREFIX="${VORNA_WINEPREFIX:-$ROOT/build/wineprefix-bench}"
  export VORNA_DISPLAY="${VORNA_DISPLAY:-:74}"
  source "$ROOT/scripts/wine-env.sh"
  vorna_wine_up || { echo "Wine could not be set up"; exit 1; }
  trap vorna_wine_down EXIT
  vorna_desktop_keeper "$STANDINS/desktop_keeper.exe"
}

if [ "$MODE" = soak ]; then
  wine_up
  step "soak under Wine: $SOAK_ROUNDS rounds of $SOAK_SECONDS second starts, $SOAK_BACKUPS backups, $SOAK_CRASHES crashes"
  work="$(mktemp -d "$TMP/vorna-soak.XXXXXX")"
  # A copy of the installation (with the real runtime), so the books and
  # backups of the soak start empty and go with it.
  cp -r "$LAUNCHER_BUILD/install" "$work/install"
  : >"$work/soak.txt"  # there before tail follows it
  wine "$TOOLS_WIN/soak.exe" "$(winpath "$work/install")" "$(winpath "$STANDINS")" \
    "$(winpath "$TOOLS_WIN/pool_floor.exe")" "$PORT" "$((PORT + 1))" "$(winpath "$work")" \
    "$SOAK_ROUNDS" "$SOAK_SECONDS" "$SOAK_BACKUPS" "$SOAK_CRASHES" >>"$work/soak.txt" 2>&1 &
  soak=$!
  # A Wine program's output goes to a file, never a pipe; the file is
  # followed while the soak runs, a round at a time.
  tail -n +1 -f --pid="$soak" "$work/soak.txt" | grep --line-buffered -v "wine32 is missing\|multiarch"
  wait "$soak"
  status=$?
  rm -rf "$work"
  exit "$status"
fi

step "executable size (launcher -O2/-Os as its build sets, floor -Os; static, stripped, GUI subsystem)"
launcher_size=$(stat -c %s "$LAUNCHER_EXE")
bare_size=$(stat -c %s "$TOOLS_WIN/bare_loop.exe")
printf '%-36s %9d B   %-15s floor %-18s %9d B   ratio %6.2f\n' "launcher executable" "$launcher_size" "" \
  "bare message loop" "$bare_size" "$(awk "BEGIN { print $launcher_size / $bare_size }")"

wine_up

step "under Wine: $RUNS runs each (idle: $IDLE_RUNS samples of $IDLE s)"
work="$(mktemp -d "$TMP/vorna-bench.XXXXXX")"
out="$work/driver.txt"
# A Wine program's output goes to a file, never a pipe.
wine "$TOOLS_WIN/driver.exe" "$(winpath "$LAUNCHER_EXE")" "$(winpath "$STANDINS")" "$PORT" \
  "$(winpath "$work/world")" "$(winpath "$TOOLS_WIN/bare_loop.exe")" \
  "$(winpath "$TOOLS_WIN/trivial.exe")" "$RUNS" "$IDLE" "$IDLE_RUNS" >"$out" 2>&1
cat "$out"

step "error-log tail, $RUNS runs each, files in $TMP (warm page cache)"
logs=()
for s in $SIZES; do
  f="$work/server-errors-$s.log"
  "$TOOLS_NATIVE/tail_bench" make "$f" "$s" || { echo "cannot write $f"; exit 1; }
  logs+=("$f")
done
echo "-- natively"
"$TOOLS_NATIVE/tail_bench" run "$RUNS" "${logs[@]}"
echo "-- under Wine"
winlogs=()
for f in "${logs[@]}"; do winlogs+=("$(winpath "$f")"); done
wine "$TOOLS_WIN/tail_bench.exe" run "$RUNS" "${winlogs[@]}" >"$work/tail-wine.txt" 2>&1
cat "$work/tail-wine.txt"

step "the server and account names, with the installation's node.exe ($RUNS starts)"
INSTALL="$LAUNCHER_BUILD/install"
wine "$INSTALL/runtime/node.exe" "$(winpath "$ROOT/bench/names_bench.js")" "$(winpath "$INSTALL")" "$PORT" "$RUNS" \
  >"$work/names.txt" 2>&1
cat "$work/names.txt"
rm -rf "$work"
