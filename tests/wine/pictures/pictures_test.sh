#!/usr/bin/env bash
# The pictures of the user's guide: every picture the guide names is in
# docs/pictures and no other is, each is a PNG of a plausible size, and the
# picture command still makes each of them (into a folder of its own; the
# pictures are not compared pixel by pixel, they differ between machines).
set -uo pipefail
: "${VORNA_PICTURES_BUILD:?}" "${VORNA_TEST_TMP:?}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
GUIDE="$ROOT/docs/user-guide.md"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# "<width> <height>" from a PNG's header, or nothing when the file is no PNG.
png_size() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
  [ "$(dd if="$1" bs=1 skip=12 count=4 2>/dev/null)" = IHDR ] || return 0
  local hex
  hex="$(dd if="$1" bs=1 skip=16 count=8 2>/dev/null | od -An -tx1 | tr -d ' \n')"
  echo "$((16#${hex:0:8})) $((16#${hex:8:8}))"
}

# A picture worth showing: a PNG at least 16 pixels each way, of more than a
# few hundred bytes (16 pixels of one colour take less) and at most 150 KB.
check_picture() {  # <file> <what>
  local f="$1" size w h
  [ -f "$f" ] || { fail "$2: $f is missing"; return; }
  size=$(stat -c %s "$f")
  read -r w h <<<"$(png_size "$f")"
  [ -n "${w:-}" ] || { fail "$2: $f is not a PNG"; return; }
  [ "$w" -ge 16 ] && [ "$h" -ge 16 ] || fail "$2: $f is only ${w}x${h} pixels"
  [ "$size" -ge 150 ] && [ "$size" -le 153600 ] || fail "$2: $f has $size bytes"
}

[ -f "$GUIDE" ] || { echo "FAIL: no guide at $GUIDE"; exit 1; }
mapfile -t named < <(grep -o 'pictures/[A-Za-z0-9_.-]*\.png' "$GUIDE" | sed 's|^pictures/||' | sort -u)
[ "${#named[@]}" -gt 0 ] || fail "the guide names no picture"
for p in "${named[@]}"; do check_picture "$ROOT/docs/pictures/$p" "committed"; done
for f in "$ROOT"/docs/pictures/*.png; do
  printf '%s\n' "${named[@]}" | grep -qxF "$(basename "$f")" || fail "docs/pictures/$(basename "$f") is named nowhere in the guide"
done

out="$VORNA_TEST_TMP/out"
rm -rf "$VORNA_TEST_TMP"
mkdir -p "$VORNA_TEST_TMP"
start=$SECONDS
if VORNA_PICTURES_WORK="$VORNA_TEST_TMP/work" "$ROOT/scripts/pictures.sh" "$out"; then
  echo "the picture command took $((SECONDS - start)) s"
  for p in "${named[@]}"; do check_picture "$out/$p" "made now"; done
else
  fail "the picture command failed; its Wine output: $VORNA_TEST_TMP/work/wine.log"
  tail -20 "$VORNA_TEST_TMP/work/wine.log" 2>/dev/null
fi
[ "$failures" -eq 0 ]
