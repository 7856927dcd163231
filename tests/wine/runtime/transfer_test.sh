#!/usr/bin/env bash
# Transfers of Backup & Restore that are slow, large or abandoned, and the
# server's temporary files beside a user's own, with the installation's
# server run by the real node.exe under Wine.
#
#   transfer_test.sh <case>
#   VORNA_TEST_NODE, VORNA_TEST_TMP (see wine_node.sh), VORNA_TEST_APP (the
#   server-app folder), VORNA_TEST_PORT (a port no other test uses)
#
# Cases that need the server's work to outlast its silence limit start it
# with SILENCE_MS=1000 and books of about 70 MB, whose copy and check take
# seconds under Wine; each checks that the work did last longer than the limit.
source "$(dirname "${BASH_SOURCE[0]}")/wine_node.sh"

APP="$VORNA_TEST_APP"
PORT="${VORNA_TEST_PORT:-3791}"
BASE="http://127.0.0.1:$PORT"
DATA="$VORNA_TEST_TMP/data"
TEMP="$DATA/server-temp"
BODY="$VORNA_TEST_TMP/body"
CLIENT="$HELPERS_DIR/transfer_client.js"
SHORT_SILENCE_MS=1000
# Entries that make books of about 70 MB, and of about 4 MB.
LARGE_BOOKS=900000
SMALL_BOOKS=50000

start() {  # [VAR=value ...]: the server with these in its environment
  local assignment
  for assignment in "$@"; do export "${assignment?}"; done
  start_server "$APP" "$DATA" "$PORT"
  for assignment in "$@"; do unset "${assignment%%=*}"; done
  wait_port "$PORT" "$DATA"
}

stop() {
  stop_server
  for _ in $(seq 1 100); do
    curl -s -o /dev/null --max-time 1 "$BASE/" || return 0
    sleep 0.1
  done
  fail "the server still answered 10 s after it was ended"
}

# books <entries>: the server's own books, filled by another program.
books() {
  start
  stop
  run_node "$VORNA_TEST_TMP/fill.out" "$VORNA_TEST_TMP/fill.err" "$(win "$HELPERS_DIR/fill_books.js")" \
    "$(win "$DATA/app.db")" "$1" 100 || fail "fill_books.js: $(errors_of "$VORNA_TEST_TMP/fill.err")"
}

facts() {  # <db> [<description>]
  local out="$VORNA_TEST_TMP/facts.out" err="$VORNA_TEST_TMP/facts.err"
  run_node "$out" "$err" "$(win "$HELPERS_DIR/copy_facts.js")" "$(win "$1")" ${2:+"$2"} ||
    fail "copy_facts.js failed on $1: $(errors_of "$err")"
  cat "$out"
}

client() {  # <how> <arguments...>: the client's JSON line in RESULT, its whole output in $VORNA_TEST_TMP/client.out
  node "$CLIENT" "$1" "$PORT" "${@:2}" >"$VORNA_TEST_TMP/client.out" 2>"$VORNA_TEST_TMP/client.err" ||
    fail "transfer_client.js $1: $(cat "$VORNA_TEST_TMP/client.err")"
  RESULT=$(head -n 1 "$VORNA_TEST_TMP/client.out")
  echo "$1: $RESULT"
}

field() { jq -r ".$1" <<<"$RESULT"; }

# at_least <value> <least> <what>: numbers, with decimals.
at_least() {
  awk -v v="$1" -v l="$2" 'BEGIN { exit !(v >= l) }' || fail "$3: $1, not at least $2"
}

at_most() {
  awk -v v="$1" -v m="$2" 'BEGIN { exit !(v <= m) }' || fail "$3: $1, not at most $2"
}

# What the server's temporary folder holds, one a line.
temporaries() { [ -d "$TEMP" ] && find "$TEMP" -mindepth 1 -printf '%P\n' | sort; true; }

# until_no_temporaries <seconds> <what>: waits until the server's temporary
# folder holds none of its files; fails naming them after <seconds>.
until_no_temporaries() {
  local tries=$(($1 * 10))
  for _ in $(seq 1 "$tries"); do
    [ -z "$(temporaries)" ] && return 0
    sleep 0.1
  done
  fail "$2: after $1 s the server's temporary folder still holds: $(temporaries | tr '\n' ' ')"
}

# Uploads to one server at its own limits, with a backup of about 4 MB.
# One that stops half-way is cut after 20 s of silence, and its file is gone
# by the time the connection is. One sent steadily over 40 s, twice the
# silence limit and twice the time a whole request once had, arrives and is
# checked.
case_uploads_cut_only_by_silence() {
  books "$SMALL_BOOKS"
  cp "$DATA/app.db" "$VORNA_TEST_TMP/backup.db"
  start
  client upload-silent "$VORNA_TEST_TMP/backup.db"
  at_least "$(field closedAfterS)" 19 "the silent upload's cut"
  at_most "$(field closedAfterS)" 35 "the silent upload's cut"
  until_no_temporaries 2 "the cut upload"
  expect_eq "$(http GET "$BASE/api/balances" "$BODY")" 200 "the balances after the cut"

  client upload "$VORNA_TEST_TMP/backup.db" 40
  at_least "$(field sentAfterS)" 38 "the upload's length"
  expect_eq "$(field status)" 200 "the answer to an upload sent over 40 s"
  expect_contains "$VORNA_TEST_TMP/client.out" 'is a sound backup of the books' "the confirm page"
}

# The server's own work outlasts the silence limit: a download's copy of
# large books, and the check of an upload of them. The connection is kept,
# the answer is whole and nothing is left behind.
long_work_keeps_its_connection() {
  local least
  least=$(awk -v ms="$SHORT_SILENCE_MS" 'BEGIN { print 1.2 * ms / 1000 }')

  client download "$VORNA_TEST_TMP/download.db"
  expect_eq "$(field status)" 200 "the download"
  at_least "$(field firstByteAfterS)" "$least" "the time the copy took (books too small to outlast the limit?)"
  expect_eq "$(facts "$VORNA_TEST_TMP/download.db" | tr '\n' ' ')" "integrity ok entries $LARGE_BOOKS " "the download"
  until_no_temporaries 5 "the download"

  client upload "$VORNA_TEST_TMP/download.db" 0
  expect_eq "$(field status)" 200 "the upload"
  at_least "$(field answerAfterSentS)" "$least" "the time the check took (books too small to outlast the limit?)"
  expect_contains "$VORNA_TEST_TMP/client.out" 'is a sound backup of the books' "the confirm page"
  # The confirm page's Cancel lets the checked file go.
  local token
  token=$(sed -n 's/.*name="token" value="\([0-9a-f]*\)".*/\1/p' "$VORNA_TEST_TMP/client.out" | head -n 1)
  [ -n "$token" ] || fail "no token on the confirm page"
  expect_eq "$(http POST "$BASE/restore/cancel" "$BODY" -H "Origin: http://localhost:$PORT" -d "token=$token")" 303 "the cancel"
  until_no_temporaries 5 "the cancelled restore"
}

# Transfers that end before their answer does, each row: the client, its
# arguments, and the seconds within which the server's temporary files must
# be gone. Nothing waits for the next start or the end of a confirmation's
# wait.
ABANDONED=(
  # a download whose client leaves while the copy is made
  "download-leave||5"
  # a download whose client stops reading for 10 s: cut after the silence limit
  "download-stall|10|15"
  # an upload whose client leaves while the file is still coming in
  "upload-leave|0|15"
  # an upload whose client leaves while the file is checked
  "upload-leave|0.3|30"
)

abandoned_transfers_leave_no_file() {
  local size
  size=$(stat -c %s "$DATA/app.db")
  local row how after limit
  for row in "${ABANDONED[@]}"; do
    IFS='|' read -r how after limit <<<"$row"
    case "$how" in
      upload-*) client "$how" "$VORNA_TEST_TMP/backup.db" "$after" ;;
      download-stall)
        client "$how" "$after"
        # Cut: the client got only part of the books when it read again.
        [ "$(field bytes)" -lt "$size" ] || fail "the stalled download got all of its $(field bytes) bytes"
        ;;
      *) client "$how" ;;
    esac
    until_no_temporaries "$limit" "$how${after:+ after $after s}"
    expect_eq "$(http GET "$BASE/api/balances" "$BODY")" 200 "the balances after $how"
  done
}

# Large books, and a server whose silence limit is 1 s.
case_long_and_abandoned_transfers() {
  books "$LARGE_BOOKS"
  cp "$DATA/app.db" "$VORNA_TEST_TMP/backup.db"
  start SILENCE_MS="$SHORT_SILENCE_MS"
  long_work_keeps_its_connection
  abandoned_transfers_leave_no_file
}

# Eight downloads at once take one copy of the books on the disk, not
# eight, and each gets the whole books.
parallel_downloads_share_a_copy() {
  local size
  size=$(stat -c %s "$DATA/app.db")
  client downloads 8 "$TEMP"
  local eight=$RESULT
  expect_eq "$(jq -c .statuses <<<"$RESULT")" "[200,200,200,200,200,200,200,200]" "the eight downloads"
  expect_eq "$(field mostFilesAtOnce)" 1 "copies of the books at once"
  at_most "$(field mostBytesAtOnce)" "$((size + size / 100))" "temporary bytes at once"
  until_no_temporaries 5 "the eight downloads"
  # Each got the whole books: what a download alone gets, byte for byte
  # (a copy of unchanged books is the same each time).
  client download "$VORNA_TEST_TMP/alone.db"
  expect_eq "$(facts "$VORNA_TEST_TMP/alone.db" | tr '\n' ' ')" "integrity ok entries $LARGE_BOOKS " "a download alone"
  local alone
  alone=$(sha256sum "$VORNA_TEST_TMP/alone.db" | cut -d ' ' -f 1)
  expect_eq "$(jq -r '.sha256 | unique | join(" ")' <<<"$eight")" "$alone" "what the eight downloads got"
}

# A download asked for after the books changed is never given a copy made
# before: while a stalled client holds the old copy (until the silence limit
# of 20 s cuts it), the new download waits for it to go, and then holds the
# new entry.
download_after_a_change_is_fresh() {
  local size
  size=$(stat -c %s "$DATA/app.db")
  node "$CLIENT" download-stall "$PORT" 60 >"$VORNA_TEST_TMP/stall.out" 2>&1 &
  local stall=$!
  STARTED_PIDS+=("$stall")
  # Until its copy is made: the copy's file at the books' size, beside no journal.
  local copy= made=
  for _ in $(seq 1 300); do
    copy=$(temporaries | grep -E '^download-[0-9a-f]+\.db$' || true)
    if [ -n "$copy" ] && [ "$(stat -c %s "$TEMP/$copy" 2>/dev/null)" = "$size" ] &&
       [ -z "$(temporaries | grep -e '-journal$' || true)" ]; then
      made=yes
      break
    fi
    sleep 0.1
  done
  [ -n "$made" ] || fail "the stalled download's copy was not made within 30 s: $(temporaries | tr '\n' ' ')"
  expect_eq "$(http POST "$BASE/api/entries" "$BODY" -H 'Content-Type: application/json' --data-binary \
    '{"date":"2024-05-01","description":"After the first copy","debit":"Cash","credit":"Sales","amount":"3"}')" 201 \
    "an entry after the first copy"
  [ -f "$TEMP/$copy" ] || fail "the stalled download's copy was gone before the new download was asked for"
  client download "$VORNA_TEST_TMP/fresh.db"
  expect_eq "$(field status)" 200 "the download after the change"
  expect_eq "$(facts "$VORNA_TEST_TMP/fresh.db" "After the first copy" | tr '\n' ' ')" \
    "integrity ok entries $((LARGE_BOOKS + 1)) described 1 " "the download after the change"
  wait "$stall" || fail "the stalled download: $(cat "$VORNA_TEST_TMP/stall.out")"
  until_no_temporaries 5 "the downloads"
}

# Large books, and a server at its own limits.
case_downloads_share_one_copy() {
  books "$LARGE_BOOKS"
  start
  parallel_downloads_share_a_copy
  download_after_a_change_is_fresh
}

# Files and folders of the user's in the data folder, named like the
# server's temporary files or its temporary folder, each row: what stands
# at data/server-temp. The start goes on, nothing of the user's is touched,
# and downloads and uploads still work and leave nothing behind.
SCRATCH_ROWS=(
  # nothing: the server makes its own folder
  "none"
  # a file of the user's of that name
  "file"
  # a folder of the user's of that name, with files of the user's in it
  "folder"
)

user_files() {
  mkdir -p "$DATA/download-x" "$DATA/restore-upload-folder"
  echo "my notes" >"$DATA/download-notes.txt"
  echo "a file in a folder" >"$DATA/download-x/inside.txt"
  printf 'not a backup' >"$DATA/restore-upload-1234.db"
  case "$1" in
    file) echo "the user's own file" >"$DATA/server-temp" ;;
    folder) mkdir -p "$DATA/server-temp"; echo "the user's own" >"$DATA/server-temp/mine.txt" ;;
  esac
}

user_tree() {  # what the user's files are, byte for byte
  (cd "$DATA" && find . -path "./${TEMP##*/}" -prune -o \( -type f ! -name 'server*.log' ! -name 'app.db*' \) -print0 |
    sort -z | xargs -0 sha256sum)
}

case_keeps_files_that_are_not_ours() {
  local row
  for row in "${SCRATCH_ROWS[@]}"; do
    echo "--- data/server-temp: $row"
    rm -rf "$DATA"
    mkdir -p "$DATA"
    user_files "$row"
    TEMP="$DATA/server-temp"
    [ "$row" = none ] || TEMP="$DATA/server-temp-2"
    local before
    before=$(user_tree)
    start
    expect_eq "$(user_tree)" "$before" "the user's files after a start ($row)"
    client download "$VORNA_TEST_TMP/download.db"
    expect_eq "$(field status)" 200 "a download ($row)"
    client upload "$VORNA_TEST_TMP/download.db" 0
    expect_eq "$(field status)" 200 "an upload ($row)"
    [ -n "$(temporaries)" ] || fail "the checked upload is not in $TEMP ($row)"
    if [ "$row" != none ]; then
      expect_contains "$DATA/server.log" "$(win "$DATA/server-temp") is not the server's own folder" "the log ($row)"
      expect_contains "$DATA/server.log" "the server's temporary files go in $(win "$DATA/server-temp-2")" "the log ($row)"
    fi
    # A start clears what the last run left in the server's own folder.
    stop
    start
    expect_eq "$(temporaries)" "" "the server's folder after a second start ($row)"
    expect_eq "$(user_tree)" "$before" "the user's files after a second start ($row)"
    stop
  done
}

run_case "$@"
