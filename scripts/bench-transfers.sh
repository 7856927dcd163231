#!/usr/bin/env bash
# What large transfers of the page's Backup & Restore cost (not part of the
# test run): the installation's server under Wine with the real runtime, on
# books of the program's own form filled with entries. For each size it
# prints, for one download: its answer, the time until its first byte (the
# copy) and until its last; for BENCH_PARALLEL downloads at once: their
# answers, whether all got the same bytes, the most copies of the books and
# the most bytes in the server's temporary folder at once, the time until the
# last ended and the copies left 2 s later; for an upload of the books sent
# at BENCH_UPLOAD_MBPS: its answer and its time. Run it on another server-app
# folder (BENCH_APP, a copy of an installation folder) to compare.
#
#   scripts/bench-transfers.sh
#
#   BENCH_ENTRIES="4000000"   entries in the books, one size each (13500000 make about 1 GiB)
#   BENCH_PARALLEL=8          downloads at once
#   BENCH_UPLOAD_MBPS=40      the upload's rate in MB/s
#   BENCH_PORT=3192           the server's port (must be free)
#   BENCH_TMP=/tmp            where the books are written (and removed)
#   BENCH_APP                 the installation folder to run (default: build/windows/install)
#   VORNA_WINEPREFIX, VORNA_DISPLAY   Wine prefix and X display (defaults:
#                             build/wineprefix-bench and :74)
# Needs the windows build (cmake --build build/windows) and jq.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ENTRIES="${BENCH_ENTRIES:-4000000}"
PARALLEL="${BENCH_PARALLEL:-8}"
MBPS="${BENCH_UPLOAD_MBPS:-40}"
PORT="${BENCH_PORT:-3192}"
INSTALL="$ROOT/build/windows/install"
APP="${BENCH_APP:-$INSTALL}"
CLIENT="$ROOT/tests/wine/runtime/transfer_client.js"
# Large books take minutes to send to many clients at once.
export TRANSFER_LIMIT_S=3600
BENCH_NAME=transfers
source "$ROOT/scripts/bench-server.sh"

client() {  # <how> <arguments...>: the client's first line
  node "$CLIENT" "$1" "$PORT" "${@:2}" 2>&1 | head -n 1
}

for n in $ENTRIES; do
  fresh_books "$n"
  cp "$DATA/app.db" "$WORK/backup.db"
  size=$(stat -c %s "$DATA/app.db")
  echo "$n entries ($(awk -v s="$size" 'BEGIN { printf "%.1f MiB", s / 1048576 }')), $APP:"

  start "$APP"
  one=$(client download "$WORK/download.db")
  rm -f "$WORK/download.db"
  echo "  one download: $(jq -r '"answer \(.status), first byte after \(.firstByteAfterS) s, last after \(.closedAfterS) s, \(.bytes) bytes"' <<<"$one")"
  stop

  start "$APP"
  from=$(date +%s.%N)
  many=$(client downloads "$PARALLEL" "$DATA/server-temp")
  took=$(awk -v a="$from" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  echo "  $PARALLEL downloads at once: $(jq -r '"answers \(.statuses | map(tostring) | join(" ")), \(.sha256 | unique | length) different contents, at most \(.mostFilesAtOnce) copies and \(.mostBytesAtOnce / 1048576 * 10 | floor / 10) MiB in the temporary folder at once"' <<<"$many"), all ended after $took s"
  sleep 2
  echo "  2 s after they ended, copies left in the temporary folder: $(find "$DATA/server-temp" -name 'download-*' 2>/dev/null | wc -l)"
  stop

  start "$APP"
  seconds=$(awk -v s="$size" -v r="$MBPS" 'BEGIN { printf "%.1f", s / (r * 1000000) }')
  up=$(client upload "$WORK/backup.db" "$seconds")
  echo "  an upload at $MBPS MB/s ($seconds s): $(jq -r '"answer \(.status), sent in \(.sentAfterS) s, answered \(.answerAfterSentS) s after the last byte"' <<<"$up")"
  stop
done
