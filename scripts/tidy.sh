#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every source of the product
# in launcher/ and installer/, as the clang cross build compiles them: clang's
# Windows target and mingw-w64's headers, so the Windows-only files are read
# as they are built. Prints the findings and ends with one line; fails on any finding.
#
#   scripts/tidy.sh [build dir]   (default: build/windows-clang, configured if needed)
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
BUILD="${1:-$ROOT/build/windows-clang}"
JOBS="${JOBS:-$(nproc)}"
TIDY="${CLANG_TIDY:-clang-tidy}"

command -v "$TIDY" >/dev/null 2>&1 || { echo "missing command $TIDY: install the package clang-tidy"; exit 1; }
if [ ! -f "$BUILD/compile_commands.json" ]; then
  cmake --preset windows-clang >/dev/null || exit 1
fi

# One entry per source: the launcher's main file is compiled once per test
# variant, and the resource scripts are not C++.
db="$(mktemp -d)"
trap 'rm -rf "$db"' EXIT
# The setup's own program (installer/) is product code as well.
jq --arg src "$ROOT/launcher/" --arg setup "$ROOT/installer/" '
  [ .[] | select(((.file | startswith($src)) or (.file | startswith($setup))) and (.file | endswith(".cpp"))) ]
  | unique_by(.file)' "$BUILD/compile_commands.json" >"$db/compile_commands.json" || exit 1
mapfile -t files < <(jq -r '.[].file' "$db/compile_commands.json")
[ ${#files[@]} -gt 0 ] || { echo "clang-tidy: no sources of launcher/ or installer/ in $BUILD"; exit 1; }

out="$db/findings"
# "N warnings generated" counts the hidden ones in system headers: noise.
printf '%s\n' "${files[@]}" |
  xargs -P "$JOBS" -n 4 "$TIDY" -p "$db" --quiet 2>&1 |
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' >"$out"
if grep -qE '(warning|error):' "$out"; then
  cat "$out"
  echo "clang-tidy: $(grep -cE '(warning|error):' "$out") findings in ${#files[@]} sources"
  exit 1
fi
echo "clang-tidy: ${#files[@]} sources, no findings"
