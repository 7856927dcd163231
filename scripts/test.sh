#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
#   - the native build (pure logic, AddressSanitizer and UBSan), the Windows
#     build with mingw-w64's gcc and the Windows build with clang and lld, all
#     three with warnings as errors;
#   - clang-tidy over the launcher's sources (scripts/tidy.sh);
#   - the native tests, the Windows tests of the real launcher under Wine, and
#     the life-cycle topic once more on the clang build.
# Ends with ctest's summaries and one line "N passed, N failed".
#
#   JOBS        parallel build and native test jobs      (default: the cores we may use)
#   WINE_JOBS   parallel Windows tests                   (default: half of those, 2 to 8)
#   VORNA_WINEPREFIX, VORNA_DISPLAY   the tests' Wine prefix and X display
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
# nproc counts the cores this process may use (taskset), not the machine's.
JOBS="${JOBS:-$(nproc)}"

"$ROOT/scripts/setup.sh" || exit 1

build() {  # <preset>
  cmake --preset "$1" -DVORNA_WERROR=ON >/dev/null || { echo "configure failed: preset $1"; exit 1; }
  cmake --build --preset "$1" -j "$JOBS" || { echo "build failed: preset $1"; exit 1; }
}
build native
build windows
build windows-clang

passed=0
failed=0
if JOBS="$JOBS" "$ROOT/scripts/tidy.sh" "$ROOT/build/windows-clang"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

# The tests have a Wine prefix and an X display of their own.
export VORNA_WINEPREFIX="${VORNA_WINEPREFIX:-$ROOT/build/wineprefix-test}"
export VORNA_DISPLAY="${VORNA_DISPLAY:-:73}"
source "$ROOT/scripts/wine-env.sh"
vorna_wine_up || exit 1
trap vorna_wine_down EXIT
vorna_desktop_keeper "$ROOT/build/windows/standins/desktop_keeper.exe" || exit 1

run_ctest() {  # <build dir> <parallel jobs> [ctest arguments...]
  local dir="$1" jobs="$2" log
  shift 2
  log="$(mktemp)"
  # ctest writes to a file, never to a pipe: a Wine process that outlives a
  # test could hold a pipe open and stall the run.
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@" >"$log" 2>&1 &
  local pid=$!
  tail --pid="$pid" -n +1 -f "$log"
  wait "$pid"
  local p f
  p=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$log" | tail -1)
  if [ -n "$p" ]; then
    set -- $p
    passed=$((passed + $1 - $2))
    failed=$((failed + $2))
  elif grep -q "No tests were found" "$log"; then
    :
  else
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

run_ctest "$ROOT/build/native" "$JOBS"
# Many of the Windows tests wait for processes and windows: half the cores,
# at least two and at most eight, keeps them from starving one another.
wine_jobs=$((JOBS / 2))
[ "$wine_jobs" -lt 2 ] && wine_jobs=2
[ "$wine_jobs" -gt 8 ] && wine_jobs=8
run_ctest "$ROOT/build/windows" "${WINE_JOBS:-$wine_jobs}"
# The clang build: the launcher's roles, switches, signals and log.
run_ctest "$ROOT/build/windows-clang" "${WINE_JOBS:-$wine_jobs}" -R '^lifecycle'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
