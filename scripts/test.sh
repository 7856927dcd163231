#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the native tests of the pure logic (with AddressSanitizer and UBSan) and the
# Windows tests of the real launcher under Wine. Ends with ctest's summaries
# and one line "N passed, N failed".
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${JOBS:-$(nproc)}"

"$ROOT/scripts/setup.sh" || exit 1

set -e
cmake --preset native >/dev/null
cmake --build --preset native -j "$JOBS"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$JOBS"
set +e

# The tests have a Wine prefix and an X display of their own.
export VORNA_WINEPREFIX="${VORNA_WINEPREFIX:-$ROOT/build/wineprefix-test}"
export VORNA_DISPLAY="${VORNA_DISPLAY:-:73}"
source "$ROOT/scripts/wine-env.sh"
vorna_wine_up || { echo "Wine could not be set up"; exit 1; }
trap vorna_wine_down EXIT
vorna_desktop_keeper "$ROOT/build/windows/standins/desktop_keeper.exe"

passed=0
failed=0
run_ctest() {  # <build dir> <parallel jobs>
  local log
  log="$(mktemp)"
  # ctest writes to a file, never to a pipe: a Wine process that outlives a
  # test could hold a pipe open and stall the run.
  ctest --test-dir "$1" -j "$2" --output-on-failure --timeout 600 >"$log" 2>&1 &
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
wine_jobs=$(( $(nproc) / 2 ))
[ "$wine_jobs" -lt 2 ] && wine_jobs=2
[ "$wine_jobs" -gt 8 ] && wine_jobs=8
run_ctest "$ROOT/build/windows" "${WINE_JOBS:-$wine_jobs}"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
