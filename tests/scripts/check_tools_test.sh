#!/usr/bin/env bash
# scripts/check-tools.sh on a PATH that lacks one command: it fails with one
# line that names the command and its package, and names nothing else.
# Usage: check_tools_test.sh <repository root>
set -u
ROOT="$1"
BASH_BIN="$(command -v bash)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fails=0

# A PATH of one folder holding every command of this machine but <removed>.
make_path() {  # <folder> <removed>
  mkdir -p "$1"
  for d in /usr/local/bin /usr/bin; do
    [ -d "$d" ] && ln -sf "$d"/* "$1"/ 2>/dev/null
  done
  rm -f "$1/$2"
}

check() {  # <removed command> <package it must name>
  local dir="$tmp/bin-$1" out rc
  make_path "$dir" "$1"
  out="$(env -i PATH="$dir" "$BASH_BIN" "$ROOT/scripts/check-tools.sh" 2>&1)"
  rc=$?
  local lines
  lines=$(printf '%s\n' "$out" | grep -c .)
  if [ "$rc" -eq 0 ] || [ "$lines" -ne 1 ] || [[ "$out" != *"missing: $1 (package $2);"* ]]; then
    echo "FAIL without $1: rc=$rc, $lines lines: $out"
    fails=$((fails + 1))
  fi
}

#     command                       package
check wine                          wine
check wineboot                      wine
check wineserver                    wine
check ld.lld                        lld
check clang-tidy                    clang-tidy
check x86_64-w64-mingw32-windres    binutils-mingw-w64-x86-64
check Xvfb                          xvfb
check jq                            jq
check node                          nodejs

# With everything there it says nothing and succeeds.
make_path "$tmp/all" "no-such-command"
out="$(env -i PATH="$tmp/all" "$BASH_BIN" "$ROOT/scripts/check-tools.sh" 2>&1)"
rc=$?
if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
  echo "FAIL with every command: rc=$rc: $out"
  fails=$((fails + 1))
fi

[ "$fails" -eq 0 ] && echo "check-tools: every case as expected"
[ "$fails" -eq 0 ]
