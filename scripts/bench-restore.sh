#!/usr/bin/env bash
# How long the page's Backup & Restore takes (not part of the test run): the
# installation's server under Wine with the real runtime, on books of the
# program's own form filled with entries. For each size it prints the medians
# of: "Download a backup" until the last byte has arrived; the restore's
# upload and check until the confirm page has arrived; the confirmation until
# the redirect has arrived, and the restored books' page after it; the
# slowest answer to another client (GET /api/accounts, one after another)
# while a download and while an upload runs; the server's start until it
# listens (its pass over every page included); the server's peak resident
# memory during a download, during an upload and its check, and during a
# confirmation (the process's high-water mark, reset before each); and the
# most disk its temporary folder (data\server-temp) took during a download
# and during a restore (upload, check and confirmation).
#
# The books' entries all have one date, in the order of their ids, unless
# BENCH_DATES=scattered: then their dates are spread over ten years in
# another order (tests/wine/runtime/scatter_dates.js), which is what makes
# an index of dates costly to keep or to check.
#
#   scripts/bench-restore.sh
#
#   BENCH_ENTRIES="10000 4000000"  entries in the books, one size each
#   BENCH_RUNS=3            runs per figure
#   BENCH_DATES=one         the entries' dates: one, or scattered
#   BENCH_PORT=3191         the server's port (must be free)
#   BENCH_TMP=/tmp          where the books are written (and removed)
#   BENCH_INSTALL=build/windows/install   the installation folder to measure
#   VORNA_WINEPREFIX, VORNA_DISPLAY   Wine prefix and X display (defaults:
#                           build/wineprefix-bench and :74)
# Needs the windows build (cmake --build build/windows).
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ENTRIES="${BENCH_ENTRIES:-10000 4000000}"
RUNS="${BENCH_RUNS:-3}"
DATES="${BENCH_DATES:-one}"
case $DATES in
  one) shown_dates="one date" ;;
  scattered) shown_dates="scattered dates" ;;
  *) echo "BENCH_DATES is one or scattered, not $DATES"; exit 1 ;;
esac
PORT="${BENCH_PORT:-3191}"
INSTALL="${BENCH_INSTALL:-$ROOT/build/windows/install}"
BENCH_NAME=restore
source "$ROOT/scripts/bench-server.sh"
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Peak memory: the high-water mark of the server's resident memory, reset
# (clear_refs 5) before a phase and read after it, in MiB.
reset_peak() { echo 5 >"/proc/$SERVER/clear_refs" 2>/dev/null || true; }
read_peak() { awk '/^VmHWM:/ { printf "%.1f\n", $2 / 1024 }' "/proc/$SERVER/status"; }

# The full check of the books that the server starts once it listens reads
# every page on a thread of its own and holds the books open meanwhile (a
# confirmation then cannot replace them): the figures are taken once it has
# found them whole.
wait_for_check() {
  for _ in $(seq 1 6000); do
    grep -q 'the full check found the books whole' "$WORK/server.log" && return 0
    sleep 0.1
  done
  echo "the server's full check of the books did not end within 600 s: $(tail -n 3 "$WORK/server.log")"
  exit 1
}

# The most bytes the server's temporary folder held, sampled until <file>
# exists, in MiB.
temp_peak() {
  local until=$1 most=0 now
  while :; do
    now=$(du -sb "$DATA/server-temp" 2>/dev/null | cut -f 1)
    [ "${now:-0}" -gt "$most" ] && most=$now
    [ -e "$until" ] && break
    sleep 0.05
  done
  awk -v b="$most" 'BEGIN { printf "%.1f\n", b / 1048576 }'
}

# The slowest of the answers to GET /api/accounts, asked one after another
# until <file> exists, in seconds.
slowest_beside() {
  local until=$1 slowest=0 t
  while :; do
    t=$(curl -s -o /dev/null -w '%{time_total}' --max-time 60 "$BASE/api/accounts")
    slowest=$(awk -v t="$t" -v s="$slowest" 'BEGIN { print (t > s ? t : s) }')
    [ -e "$until" ] && break
  done
  echo "$slowest"
}

for n in $ENTRIES; do
  fresh_books "$n"
  if [ "$DATES" = scattered ]; then
    wine "$NODE" "$(win "$HELPERS/scatter_dates.js")" "$(win "$DATA/app.db")" >"$WORK/scatter.out" 2>&1 </dev/null ||
      { echo "scatter_dates.js failed: $(tail -n 3 "$WORK/scatter.out")"; exit 1; }
  fi
  size=$(stat -c %s "$DATA/app.db")
  : >"$WORK/starts"; : >"$WORK/downloads"; : >"$WORK/uploads"; : >"$WORK/confirms"; : >"$WORK/pages"; : >"$WORK/beside"; : >"$WORK/beside-upload"
  : >"$WORK/mem-download"; : >"$WORK/mem-upload"; : >"$WORK/mem-confirm"; : >"$WORK/disk-download"; : >"$WORK/disk-restore"
  for _ in $(seq 1 "$RUNS"); do
    rm -f "$DATA"/app-before-restore-*
    start
    cat "$WORK/started" >>"$WORK/starts"
    wait_for_check
    rm -f "$WORK/done"
    slowest_beside "$WORK/done" >"$WORK/slowest" &
    beside=$!
    temp_peak "$WORK/done" >"$WORK/disk" &
    disk=$!
    reset_peak
    from=$(now)
    curl -sf -o "$WORK/backup.db" --max-time 600 -X POST -H "Origin: http://localhost:$PORT" "$BASE/backup" ||
      { echo "the download failed"; exit 1; }
    since "$from" >>"$WORK/downloads"
    read_peak >>"$WORK/mem-download"
    touch "$WORK/done"
    wait "$beside" "$disk"
    cat "$WORK/slowest" >>"$WORK/beside"
    cat "$WORK/disk" >>"$WORK/disk-download"
    rm -f "$WORK/done"
    slowest_beside "$WORK/done" >"$WORK/slowest" &
    beside=$!
    rm -f "$WORK/restored"
    temp_peak "$WORK/restored" >"$WORK/disk" &
    disk=$!
    reset_peak
    from=$(now)
    curl -sf -o "$WORK/confirm.html" --max-time 600 -H "Origin: http://localhost:$PORT" \
      -F "backup=@$WORK/backup.db" "$BASE/restore" || { echo "the upload failed"; exit 1; }
    since "$from" >>"$WORK/uploads"
    read_peak >>"$WORK/mem-upload"
    touch "$WORK/done"
    wait "$beside"
    cat "$WORK/slowest" >>"$WORK/beside-upload"
    token=$(sed -n 's/.*name="token" value="\([0-9a-f]*\)".*/\1/p' "$WORK/confirm.html" | head -n 1)
    [ -n "$token" ] || { echo "no confirm page: $(head -c 300 "$WORK/confirm.html")"; exit 1; }
    reset_peak
    from=$(now)
    location=$(curl -sf -o /dev/null -w '%{redirect_url}' --max-time 600 -H "Origin: http://localhost:$PORT" \
      -d "token=$token" "$BASE/restore/confirm") || { echo "the confirmation failed"; exit 1; }
    since "$from" >>"$WORK/confirms"
    read_peak >>"$WORK/mem-confirm"
    touch "$WORK/restored"
    wait "$disk"
    cat "$WORK/disk" >>"$WORK/disk-restore"
    from=$(now)
    curl -sf -o "$WORK/after.html" --max-time 600 "$location" || { echo "no page after the restore"; exit 1; }
    since "$from" >>"$WORK/pages"
    grep -q 'Your books were restored' "$WORK/after.html" || { echo "no restore: $(head -c 300 "$WORK/after.html")"; exit 1; }
    stop
    # The restored books hold the backup's rows and count them right (after
    # the server has ended, outside the times).
    wine "$NODE" "$(win "$HELPERS/same_books.js")" "$(win "$WORK/backup.db")" "$(win "$DATA/app.db")" \
      >"$WORK/same.out" 2>&1 </dev/null || { echo "the restored books differ: $(grep -v -i warning "$WORK/same.out" | tail -n 3)"; exit 1; }
  done
  printf '%s entries (%.1f MiB, %s): download %.2f s, upload and check %.2f s, confirmation %.2f s, the restored page %.2f s, slowest other answer during a download %.2f s and during an upload %.2f s, start %.2f s\n' \
    "$n" "$(awk -v s="$size" 'BEGIN { print s / 1048576 }')" "$shown_dates" "$(median <"$WORK/downloads")" "$(median <"$WORK/uploads")" \
    "$(median <"$WORK/confirms")" "$(median <"$WORK/pages")" "$(median <"$WORK/beside")" "$(median <"$WORK/beside-upload")" "$(median <"$WORK/starts")"
  printf '%s entries: peak memory during a download %s MiB, an upload and its check %s MiB, a confirmation %s MiB; temporary disk of a download %s MiB, of a restore %s MiB\n' \
    "$n" "$(median <"$WORK/mem-download")" "$(median <"$WORK/mem-upload")" "$(median <"$WORK/mem-confirm")" \
    "$(median <"$WORK/disk-download")" "$(median <"$WORK/disk-restore")"
done
