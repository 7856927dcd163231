#!/usr/bin/env bash
# vorna_prefix_up (scripts/wine-env.sh) stops at the first step of making the
# Wine prefix that fails, with one line naming it, and leaves the prefix
# unmarked so that the next run makes it again. Stand-ins for wineboot, wine
# and wineserver play each failure.
# Usage: wine_prefix_test.sh <repository root>
set -u
ROOT="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fails=0

# <case> <wineboot exit code> <wineboot makes system.reg: yes/no> <wine exit code> <expected line part>
run_case() {
  local name="$1" boot_rc="$2" boot_reg="$3" wine_rc="$4" want="$5"
  local bin="$tmp/$name/bin" prefix="$tmp/$name/prefix"
  mkdir -p "$bin"
  cat >"$bin/wineboot" <<STANDIN
#!/bin/sh
[ "$boot_reg" = yes ] && : >"\$WINEPREFIX/system.reg"
echo "wineboot stand-in output"
exit $boot_rc
STANDIN
  printf '#!/bin/sh\nexit %s\n' "$wine_rc" >"$bin/wine"
  printf '#!/bin/sh\nexit 0\n' >"$bin/wineserver"
  chmod +x "$bin"/*
  local err rc
  err="$(PATH="$bin:$PATH" VORNA_WINEPREFIX="$prefix" bash -c \
    'source "$1/scripts/wine-env.sh" && vorna_prefix_up' _ "$ROOT" 2>&1 >/dev/null)"
  rc=$?
  local lines marked=no
  lines=$(printf '%s\n' "$err" | grep -c .)
  [ -f "$prefix/.vorna-ready" ] && marked=yes
  if [ -z "$want" ]; then
    if [ "$rc" -ne 0 ] || [ -n "$err" ] || [ "$marked" != yes ]; then
      echo "FAIL $name: rc=$rc marked=$marked: $err"; fails=$((fails + 1))
    fi
  elif [ "$rc" -eq 0 ] || [ "$lines" -ne 1 ] || [[ "$err" != *"$want"* ]] || [ "$marked" != no ]; then
    echo "FAIL $name: rc=$rc, $lines lines, marked=$marked: $err"; fails=$((fails + 1))
  elif ! grep -q "wineboot stand-in output" "$prefix.setup.log"; then
    echo "FAIL $name: Wine's output is not in $prefix.setup.log"; fails=$((fails + 1))
  fi
}

#        case             wineboot  registry  wine  the line names
run_case boot-fails       3         no        0     "wineboot -i (exit code 3)"
run_case no-registry      0         no        0     "made no registry"
run_case reg-add-fails    0         yes       5     "setting Windows 10 (exit code 5)"
run_case every-step-works 0         yes       0     ""

[ "$fails" -eq 0 ] && echo "wine prefix set-up: every case as expected"
[ "$fails" -eq 0 ]
