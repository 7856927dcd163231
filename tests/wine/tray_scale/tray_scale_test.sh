#!/usr/bin/env bash
# The tray icon at the display scales 100 % to 200 % (96 to 192 dpi): found in
# a picture of the taskbar and compared, pixel by pixel, with the icon image of
# the size the shell asks for (16 pixels at 96 dpi, scaled with the dpi). Where
# an image of that size exists the picture must match it; elsewhere it must
# match the next larger image shrunk by area averaging (ImageMagick's own
# "-scale", which averages the pixels each new one covers), and be closer to it than an enlarged smaller image would be.
#
# Wine reads the system dpi (HKCU\Control Panel\Desktop, LogPixels) when a
# program starts, the desktop and its taskbar included: every scale gets a new
# wineserver. That is why this test has a Wine prefix and an X display of its
# own: the other tests' prefix stays at 96 dpi.
set -euo pipefail
: "${VORNA_TEST_LAUNCHER:?}" "${VORNA_TEST_STANDINS:?}" "${VORNA_TEST_ICONS:?}"
: "${VORNA_TEST_TMP:?}" "${VORNA_TEST_ARTIFACTS:?}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
tmp="$VORNA_TEST_TMP"
art="$VORNA_TEST_ARTIFACTS"
rm -rf "$tmp" "$art"
mkdir -p "$tmp" "$art"

export VORNA_WINEPREFIX="$tmp/prefix"
source "$ROOT/scripts/wine-env.sh"
vorna_own_display "$tmp" || exit 1
vorna_prefix_up

# A small installation: the launcher and a server stand-in that listens.
inst="$tmp/install"
mkdir -p "$inst/runtime"
cp "$VORNA_TEST_LAUNCHER" "$inst/launcher.exe"
cp "$VORNA_TEST_STANDINS/server_standin.exe" "$inst/runtime/node.exe"
printf 'listen\n' >"$inst/run.js"

sizes=(16 24 32 48 64 128 256)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# compare exits with 1 when the images differ at all: its figures are what
# count here.
# The offset and the root-mean-square difference (0..1) of the best place of
# image $2 inside picture $1.
best_place() {
  { compare -metric RMSE -subimage-search "$1" "$2" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e+-]*\)) @ \([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -1
}
rmse() { { compare -metric RMSE "$1" "$2" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p'; }
# Pixels that differ by more than one level in any channel (rounding in the
# blend onto the taskbar).
differing() { { compare -metric AE -fuzz 0.5% "$1" "$2" null: 2>&1 || true; } | sed 's/ .*//'; }

for dpi in 96 120 144 168 192; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p >/dev/null 2>&1 || true
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  wine "$VORNA_TEST_STANDINS/desktop_keeper.exe" </dev/null >/dev/null 2>&1 &
  wine "$inst/launcher.exe" --background </dev/null >"$tmp/launcher-$dpi.out" 2>&1 &

  px=$((16 * dpi / 96))
  drawn=0 smaller=0
  for s in "${sizes[@]}"; do
    [ "$s" -lt "$px" ] && smaller=$s
    if [ "$s" -ge "$px" ] && [ "$drawn" -eq 0 ]; then drawn=$s; fi
  done
  ref="$tmp/ref-$dpi.png"
  # The shell draws the icon onto the taskbar's white.
  convert "$VORNA_TEST_ICONS/icon_$drawn.png" -background white -flatten -scale "${px}x${px}" "$ref"

  # The taskbar is at the bottom of Wine's 1024x768 desktop, the icon at its
  # right end; wait for the icon to appear there.
  shot="$art/screen-${dpi}dpi.png"
  region="$tmp/region-$dpi.png"
  place=""
  for _ in $(seq 1 60); do
    sleep 1
    xwd -root -silent -display "$DISPLAY" | convert xwd:- "$shot" || continue
    convert "$shot" -crop 240x110+784+658 +repage "$region"
    place=$(best_place "$region" "$ref")
    [ -n "$place" ] && awk -v r="${place%% *}" 'BEGIN { exit !(r < 0.1) }' && break
  done
  read -r score x y <<<"${place:-1 0 0}"
  seen="$art/icon-${dpi}dpi.png"
  convert "$region" -crop "${px}x${px}+$x+$y" +repage "$seen"
  convert "$seen" -scale 800% "$art/icon-${dpi}dpi-x8.png"
  convert "$ref" -scale 800% "$art/expected-${dpi}dpi-x8.png"

  if [ "$drawn" -eq "$px" ]; then
    n=$(differing "$seen" "$ref")
    echo "$dpi dpi: ${px}px from the ${drawn}px image, $n of $((px * px)) pixels differ"
    [ "$n" = 0 ] || fail "$dpi dpi: the icon is not the ${px}px image"
  else
    # An enlarged smaller image, for scale: what a wrong choice would show.
    up="$tmp/up-$dpi.png"
    convert "$VORNA_TEST_ICONS/icon_$smaller.png" -background white -flatten -scale "${px}x${px}" "$up"
    d=$(rmse "$seen" "$ref")
    u=$(rmse "$seen" "$up")
    echo "$dpi dpi: ${px}px from the ${drawn}px image, difference $d (from an enlarged ${smaller}px: $u)"
    awk -v d="$d" -v u="$u" 'BEGIN { exit !(d < 0.01 && d < u / 4) }' ||
      fail "$dpi dpi: the icon is not the ${drawn}px image shrunk to ${px}px"
  fi
  wine "$inst/launcher.exe" --stop </dev/null >/dev/null 2>&1 || true
done
echo "pictures: $art"
[ "$failures" -eq 0 ]
