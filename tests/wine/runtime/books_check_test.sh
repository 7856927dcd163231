#!/usr/bin/env bash
# The books' own checks, with the installation's server run by the real
# node.exe under Wine: the full check once the server listens (damage in
# indexes mended, damage in tables turned to the recovery page), the
# layout compared with the program's own at each start, and hard kills in
# the middle of each.
#
#   books_check_test.sh <case>
#   VORNA_TEST_NODE, VORNA_TEST_TMP (see wine_node.sh), VORNA_TEST_APP (the
#   server-app folder), VORNA_TEST_PORT (a port no other test uses)
#   VORNA_CRASH_ROUNDS  rounds of the crash case (default 2)
source "$(dirname "${BASH_SOURCE[0]}")/wine_node.sh"

APP="$VORNA_TEST_APP"
PORT="${VORNA_TEST_PORT:-3591}"
BASE="http://127.0.0.1:$PORT"
OWN=(-H "Origin: http://localhost:$PORT")
DATA="$VORNA_TEST_TMP/data"
BODY="$VORNA_TEST_TMP/body"
ERRORS="$DATA/server-errors.log"

start() {
  start_server "$APP" "$DATA" "$PORT"
  wait_port "$PORT" "$DATA"
}

add_entry() {  # <description> [<date>]
  expect_eq "$(http POST "$BASE/api/entries" "$BODY" -H 'Content-Type: application/json' --data-binary \
    "{\"date\":\"${2:-2024-05-01}\",\"description\":\"$1\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"3\"}")" \
    201 "the entry $1"
}

helper() {  # <script> <args...>: one of the helpers under node.exe; prints its output
  local out="$VORNA_TEST_TMP/helper.out" err="$VORNA_TEST_TMP/helper.err" script=$1
  shift
  run_node "$out" "$err" "$(win "$HELPERS_DIR/$script")" "$@" || fail "$script $*: $(errors_of "$err")"
  cat "$out"
}

recount() { helper recount_totals.js "$(win "$1")"; }

# wait_line <text> <what>: until the server's error or output log holds the
# text (120 s at most, or until the server ends).
wait_line() {
  local text=$1 what=$2 until=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$until" ]; do
    grep -qF -- "$text" "$ERRORS" "$DATA/server.log" 2>/dev/null && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || grep -qF -- "$text" "$ERRORS" "$DATA/server.log" 2>/dev/null ||
      fail "the server ended before $what: $(errors_of "$ERRORS" | tail -n 3)"
    sleep 0.05
  done
  fail "$what did not come within 120 s: '$text' not in the server's logs"
}

new_books() {  # <entries through the API>: new books made by the server, then stopped
  start
  local i
  for i in $(seq 1 "$1"); do add_entry "Entry $i" "2024-05-$(printf '%02d' $(( i % 28 + 1 )))"; done
  stop_server
}

# upload <file>: the restore form; sets STATUS and TOKEN.
upload() {
  STATUS=$(http POST "$BASE/restore" "$BODY" "${OWN[@]}" -F "backup=@$1;filename=$(basename "$1")")
  TOKEN=$(sed -n 's/.*name="token" value="\([0-9a-f]*\)".*/\1/p' "$BODY" | head -n 1)
}

# The lines of SQLite's integrity check that mean damage in indexes alone,
# against those of any other damage.
case_tells_index_damage_apart() {
  local said
  said=$(helper index_damage_cases.js "$(win "$APP")")
  grep '^FAIL' <<<"$said" && fail "$(grep -c '^FAIL' <<<"$said") wrong readings"
  grep -qx 'cases 14 failed 0' <<<"$said" || fail "the cases: $said"
}

# A byte of the date index changed: the start's open does not see it, the
# full check does, the index is rebuilt and checked again, and from then on
# every backup of the books is sound and restores.
case_mends_damage_in_an_index() {
  new_books 20
  local said
  said=$(helper flip_page_byte.js "$(win "$DATA/app.db")" index)
  grep -qx 'quick_check ok' <<<"$said" || fail "the flipped byte: $said"
  grep -q '^integrity_check row [0-9]* missing from index entries_by_date' <<<"$said" || fail "the flipped byte: $said"
  start
  wait_line "a second check found the books whole" "the mend of the index"
  expect_contains "$ERRORS" "the full check of the books found damage in indexes only: row" "the log"
  expect_contains "$ERRORS" "rebuilding entries_by_date with REINDEX" "the log"
  local seen
  seen=$(recount "$DATA/app.db")
  grep -qx 'integrity ok' <<<"$seen" || fail "the books after the mend: $seen"
  grep -qx 'totals match' <<<"$seen" || fail "the totals after the mend: $seen"
  grep -qx 'entries 20' <<<"$seen" || fail "the entries after the mend: $seen"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page after the mend"
  expect_contains "$BODY" '<table id="balances">' "the books' page after the mend"
  # The page's download, restored through the page.
  expect_eq "$(http POST "$BASE/backup" "$VORNA_TEST_TMP/backup.db" "${OWN[@]}")" 200 "the download"
  add_entry "After the backup"
  upload "$VORNA_TEST_TMP/backup.db"
  expect_eq "$STATUS" 200 "the upload of the backup: $(grep -o 'role="alert">[^<]*' "$BODY")"
  expect_contains "$BODY" "is a sound backup of the books. It holds 8 accounts and 20 entries." "the confirm page"
  STATUS=$(http POST "$BASE/restore/confirm" "$BODY" "${OWN[@]}" -d "token=$TOKEN")
  expect_eq "$STATUS" 303 "the restore of the backup"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries after the restore"
  expect_eq "$(jq -r '.count' "$BODY")" 20 "the entries after the restore"
}

# A byte of a page of the journal's table changed, in books large enough
# that the full check takes a while: the server listens and answers, a
# request that is in flight when the check finds the damage is answered,
# then the server shows the recovery page, keeps an exact copy of the
# damaged file, and a backup restored there brings the books back.
case_turns_to_recovery_on_damage_in_a_table() {
  start
  add_entry "Backed up"
  expect_eq "$(http POST "$BASE/backup" "$VORNA_TEST_TMP/backup.db" "${OWN[@]}")" 200 "the download"
  helper fill_books.js "$(win "$DATA/app.db")" 300000 100 >/dev/null
  stop_server
  local said
  said=$(helper flip_page_byte.js "$(win "$DATA/app.db")" table)
  grep -q '^integrity_check .*Fragmentation of' <<<"$said" || fail "the flipped byte: $said"
  cp "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db"
  start
  node "$HELPERS_DIR/in_flight.js" "$PORT" "$ERRORS" >"$VORNA_TEST_TMP/in-flight.out" 2>&1 ||
    fail "the request in flight: $(cat "$VORNA_TEST_TMP/in-flight.out")"
  expect_contains "$VORNA_TEST_TMP/in-flight.out" "balances 200" "a request while the check runs"
  expect_contains "$VORNA_TEST_TMP/in-flight.out" \
    "answer 503 {\"error\":\"The books file is damaged. Open the program's page to restore a backup.\"}" \
    "the answer to the request in flight"
  wait_line "A copy of it is kept as" "the copy of the damaged books"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the recovery page"
  expect_contains "$BODY" '<h2>Your books file is damaged</h2>' "the recovery page"
  local copy
  copy=$(grep -o 'kept as <b>app-damaged-[0-9]*-[0-9]*\.db</b>' "$BODY" | sed 's/^kept as <b>//; s/<\/b>$//')
  [ -n "$copy" ] || fail "the recovery page names no copy"
  cmp -s "$DATA/$copy" "$VORNA_TEST_TMP/damaged.db" || fail "the kept copy $copy is not the damaged file"
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db" || fail "the damaged books were changed"
  expect_contains "$ERRORS" "the check of the books found: *** in database main *** Fragmentation of" "the log"
  expect_eq "$(http GET "$BASE/api/balances" "$BODY")" 503 "the balances of damaged books"
  upload "$VORNA_TEST_TMP/backup.db"; expect_eq "$STATUS" 200 "the backup on the recovery page"
  STATUS=$(http POST "$BASE/restore/confirm" "$BODY" "${OWN[@]}" -d "token=$TOKEN")
  expect_eq "$STATUS" 303 "the restore from the recovery page"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries after the restore"
  expect_eq "$(jq -r '[.entries[].description] | join(",")' "$BODY")" "Backed up" "the entries after the restore"
}

# Damage found by the full check on a disk with no room for a copy of the
# books: the server stops as it does when the open finds damage without
# room, its last line gives both causes and the steps by hand, the books
# stay as they were and no half copy is left.
case_stops_without_room_for_a_copy_of_damage() {
  mkdir -p "$DATA"
  if ! mount -t tmpfs -o size=5m tmpfs "$DATA" 2>/dev/null; then
    echo "SKIP: no small file system can be mounted here"
    exit 77
  fi
  extra_cleanup() { umount -l "$DATA" 2>/dev/null || true; }
  start
  helper fill_books.js "$(win "$DATA/app.db")" 40000 100 >/dev/null
  stop_server
  local size
  size=$(stat -c %s "$DATA/app.db")
  [ "$size" -gt 2700000 ] || fail "the filled books are only $size bytes"
  helper flip_page_byte.js "$(win "$DATA/app.db")" table >/dev/null
  cp "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db"
  start
  local until=$((SECONDS + 120))
  while kill -0 "$SERVER_PID" 2>/dev/null; do
    [ "$SECONDS" -lt "$until" ] || fail "the server still runs 120 s after it found damage it could not copy"
    sleep 0.1
  done
  expect_eq "$(errors_of "$ERRORS" | tail -n 1)" \
    "The books server stopped: the books file $(win "$DATA/app.db") is damaged (database disk image is malformed; no copy of it could be kept in $(win "$DATA"): the disk is full). Your backups are in your Documents folder, in \"VORNA Accounting Backups\": move the damaged file and any app.db-journal away and put a copy of the newest backup in its place, named app.db." \
    "the last line"
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db" || fail "the damaged books were changed"
  expect_eq "$(cd "$DATA" && ls -A | grep -v -e '^server\.log$' -e '^server-errors\.log$' -e '^server-temp$' | tr '\n' ' ')" "app.db " \
    "the files left on the full disk"
}

# Objects of ours that another program dropped or changed, each followed by
# entries it wrote: at the next start they are made again, the totals
# counted again (a recount in plain SQL agrees, the two entries of the
# other program included), and the triggers keep them right from then on.
case_mends_its_layout() {
  local -a cases=(
    # how | what the log names
    "drop-trigger|trigger entries_add_to_totals (missing)"
    "change-trigger|trigger entries_add_to_totals (changed)"
    "drop-index|index entries_by_date (missing)"
  )
  local c how what seen
  for c in "${cases[@]}"; do
    how=${c%%|*}; what=${c#*|}
    rm -rf "$DATA"
    new_books 3
    helper tamper_books.js "$(win "$DATA/app.db")" "$how" >/dev/null
    seen=$(recount "$DATA/app.db")
    grep -q '^mismatch' <<<"$seen" || fail "the totals were right after $how: $seen"
    start
    expect_contains "$ERRORS" "the books' layout was made again ($what); the totals were counted again from the journal's 5 entries" \
      "the log after $how"
    seen=$(recount "$DATA/app.db")
    grep -qx 'totals match' <<<"$seen" || fail "the totals after $how: $seen"
    grep -qx 'integrity ok' <<<"$seen" || fail "the books after $how: $seen"
    grep -qx 'object trigger entries_add_to_totals' <<<"$seen" || fail "the trigger after $how: $seen"
    grep -qx 'object index entries_by_date' <<<"$seen" || fail "the index after $how: $seen"
    expect_eq "$(http GET "$BASE/api/balances" "$BODY")" 200 "the balances after $how"
    expect_eq "$(jq -r '.totalDebitsCents' "$BODY")" 2500 "the total debits after $how"
    add_entry "After the mend"
    seen=$(recount "$DATA/app.db")
    grep -qx 'totals match' <<<"$seen" || fail "the totals after an entry, after $how: $seen"
    stop_server
    # Mended books are left alone at the next start.
    : >"$ERRORS"
    start
    grep -q "layout" "$ERRORS" && fail "the layout was mended twice after $how: $(errors_of "$ERRORS")"
    stop_server
  done
}

# Objects of another program are left as they are and named in the log; a
# trigger of its own on the journal, which changes what the server writes,
# is named on the page as well.
case_leaves_foreign_objects() {
  local seen
  new_books 1
  helper tamper_books.js "$(win "$DATA/app.db")" foreign-objects >/dev/null
  start
  expect_contains "$ERRORS" "the books hold objects of another program, left as they are: view other_cash, table other_notes" \
    "the log of a foreign view and table"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page with a foreign view and table"
  grep -q 'id="foreign-writers"' "$BODY" && fail "a foreign view and table named on the page"
  stop_server
  seen=$(recount "$DATA/app.db")
  grep -qx 'object view other_cash' <<<"$seen" || fail "the foreign view: $seen"
  grep -qx 'object table other_notes' <<<"$seen" || fail "the foreign table: $seen"

  rm -rf "$DATA"
  new_books 1
  helper tamper_books.js "$(win "$DATA/app.db")" foreign-trigger >/dev/null
  start
  expect_contains "$ERRORS" "the books hold objects of another program, left as they are: trigger other_stamp on entries" \
    "the log of a foreign trigger"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page with a foreign trigger"
  expect_contains "$BODY" 'Another program has added to your books a trigger of its own, <b>other_stamp</b>, which runs' \
    "the page with a foreign trigger"
  add_entry "Through the server"
  stop_server
  seen=$(recount "$DATA/app.db")
  grep -qx 'object trigger other_stamp' <<<"$seen" || fail "the foreign trigger: $seen"
  grep -qx 'totals match' <<<"$seen" || fail "the totals with a foreign trigger: $seen"
  grep -q '|Through the server (stamped)|' <<<"$(inspect "$DATA/app.db")" || fail "the foreign trigger did not run"
}

# kill_at <text> <end text>: starts the server and kills it hard once its error
# or output log holds the text. Sets KILLED to "during" when the step that
# the text begins had not logged its end yet (<end text>), else "after". The
# logs hold only this start's lines.
kill_at() {
  local text=$1 end=$2
  # Emptied first: the lines of the server before must not count.
  : >"$ERRORS"; : >"$DATA/server.log"
  start_server "$APP" "$DATA" "$PORT"
  local until=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$until" ]; do
    grep -qF -- "$text" "$ERRORS" "$DATA/server.log" 2>/dev/null && break
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended before '$text': $(errors_of "$ERRORS" | tail -n 3)"
    sleep 0.02
  done
  grep -qF -- "$text" "$ERRORS" "$DATA/server.log" || fail "'$text' did not come within 120 s"
  stop_server
  if grep -qF -- "$end" "$ERRORS" "$DATA/server.log"; then KILLED=after; else KILLED=during; fi
}

# Hard kills (no clean-up) in the middle of the mend of the layout and the
# totals, of the full check, and of the rebuild of an index; after each the
# server starts again and ends the step: the books are whole, their totals
# agree with a recount in plain SQL, and no entry that was answered is lost.
case_survives_kills_in_its_checks() {
  local rounds=${VORNA_CRASH_ROUNDS:-2} r during=0 total=0 when expected=300001 seen
  start
  add_entry "First"
  helper fill_books.js "$(win "$DATA/app.db")" 300000 100 >/dev/null
  stop_server
  for r in $(seq 1 "$rounds"); do
    # The mend of the layout and the totals.
    helper tamper_books.js "$(win "$DATA/app.db")" drop-trigger >/dev/null
    expected=$((expected + 2))
    kill_at "making it again and counting the totals again" "the books' layout was made again"; when=$KILLED
    echo "$(date +%T) round $r: killed $when the mend of the layout"
    [ "$when" = during ] && during=$((during + 1))
    total=$((total + 1))
    # The full check, with an entry answered before the kill.
    : >"$ERRORS"; : >"$DATA/server.log"
    start
    add_entry "Answered $r"
    expected=$((expected + 1))
    stop_server
    kill_at "the full check of the books began" "the full check found the books whole"; when=$KILLED
    echo "$(date +%T) round $r: killed $when the full check"
    # The rebuild of an index.
    helper flip_page_byte.js "$(win "$DATA/app.db")" index >/dev/null
    kill_at "with REINDEX" "were rebuilt, and a second check"; when=$KILLED
    echo "$(date +%T) round $r: killed $when the rebuild of the index"
    # Whatever was cut off is made whole again by the next start.
    : >"$ERRORS"; : >"$DATA/server.log"
    start
    wait_line "found the books whole" "the full check after round $r"
    stop_server
    seen=$(recount "$DATA/app.db")
    grep -qx 'integrity ok' <<<"$seen" || fail "the books after round $r: $(head -n 3 <<<"$seen")"
    grep -qx 'totals match' <<<"$seen" || fail "the totals after round $r: $(grep mismatch <<<"$seen")"
    grep -qx "entries $expected" <<<"$seen" || fail "the entries after round $r: $(grep '^entries' <<<"$seen"), expected $expected"
    grep -qx 'object trigger entries_add_to_totals' <<<"$seen" || fail "the trigger after round $r"
  done
  seen=$(inspect "$DATA/app.db" | grep '|Answered ' || true)
  for r in $(seq 1 "$rounds"); do
    grep -q "|Answered $r|" <<<"$seen" || fail "the answered entry of round $r is lost"
  done
  echo "$during of $total kills landed inside the mend of the layout"
  [ "$during" -ge 1 ] || fail "no kill landed inside the mend of the layout: the books are too small to reach it"
}

run_case "$@"
