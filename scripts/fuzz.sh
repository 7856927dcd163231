#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, the "fuzz" preset) and runs each one
# for a while on a copy of its seed folder, all at the same time.
#
#   scripts/fuzz.sh [seconds per program, default 60]
#
#   FUZZ_BUILD_DIR   build folder   (default: build/fuzz)
#   FUZZ_TARGETS     programs to run (default: all), e.g. "paths text"
#
# An input that breaks a rule is kept as build/fuzz/findings/<target>/crash-*;
# the script then prints it and ends with status 1. A finding that is mended
# belongs in fuzz/corpus/<target>/, where the native tests run it every time.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-60}"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build/fuzz}"
TARGETS="${FUZZ_TARGETS:-quoting environment paths error_tail error_tail_from_end text}"
cd "$ROOT"

mkdir -p "$BUILD"
programs=()
for t in $TARGETS; do programs+=("fuzz_$t"); done
if ! { cmake --preset fuzz -B "$BUILD" -DVORNA_TESTS=OFF &&
       cmake --build "$BUILD" --target "${programs[@]}" -j "$(nproc)"; } >"$BUILD/build.log" 2>&1; then
  tail -30 "$BUILD/build.log"
  exit 1
fi

pids=()
for t in $TARGETS; do
  work="$BUILD/corpus/$t"
  findings="$BUILD/findings/$t"
  mkdir -p "$work" "$findings"
  cp -n "$ROOT/fuzz/corpus/$t/"* "$work/" 2>/dev/null
  # The seed folder is read only; new inputs go to the working copy.
  "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" \
    >"$BUILD/findings/$t.log" 2>&1 &
  pids+=($!)
done

status=0
i=0
for t in $TARGETS; do
  wait "${pids[$i]}"
  rc=$?
  i=$((i + 1))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD/findings/$t.log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    printf '%-20s ok        %s runs\n' "$t" "${runs:-?}"
  else
    status=1
    printf '%-20s FINDING   (log: %s)\n' "$t" "$BUILD/findings/$t.log"
    grep -m1 -E 'FINDING:|ERROR: (Address|Undefined|libFuzzer)|runtime error' "$BUILD/findings/$t.log"
    for f in "$findings"/*; do
      [ -f "$f" ] && { echo "  input $f:"; od -An -c "$f" | head -5; }
    done
  fi
done
exit $status
