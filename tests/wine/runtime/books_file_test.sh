#!/usr/bin/env bash
# The books file at the start, with the installation's server run by the real
# node.exe under Windows' file rules (Wine): every failed open lets go of the
# file, a journal found beside the books is kept as found before anything
# opens them, and a damaged file is copied once.
#
#   books_file_test.sh <case>
#   VORNA_TEST_NODE, VORNA_TEST_TMP (see wine_node.sh), VORNA_TEST_APP (the
#   server-app folder), VORNA_TEST_PORT (a port no other test uses)
source "$(dirname "${BASH_SOURCE[0]}")/wine_node.sh"

APP="$VORNA_TEST_APP"
PORT="${VORNA_TEST_PORT:-3491}"
BASE="http://127.0.0.1:$PORT"
DATA="$VORNA_TEST_TMP/data"
BODY="$VORNA_TEST_TMP/body"

start() {
  start_server "$APP" "$DATA" "$PORT"
  wait_port "$PORT" "$DATA"
}

# node_helper <script> <args...>: one of this folder's helpers under Wine.
node_helper() {
  local script=$1
  shift
  run_node "$VORNA_TEST_TMP/helper.out" "$VORNA_TEST_TMP/helper.err" "$(win "$HELPERS_DIR/$script")" "$@" ||
    fail "$script: $(errors_of "$VORNA_TEST_TMP/helper.err")"
}

# For each way the open of the books can fail, the failed open leaves no
# handle behind: a file renamed over app.db right after it takes its place.
case_lets_go_of_every_failed_open() {
  node_helper open_failures.js "$(win "$APP")" "$(win "$VORNA_TEST_TMP/ways")"
  cat "$VORNA_TEST_TMP/helper.out"
  local -a expected=(
    # way | what the open says
    "header|file is not a database"
    "newer|the books are of version 99"
    "journal-mode|database is locked"
    "migration|table account_totals already exists"
    "trial-write|unable to open database file"
    "statements|malformed database schema (book_totals)"
  )
  local e way why line
  for e in "${expected[@]}"; do
    way=${e%%|*}; why=${e#*|}
    line=$(grep "^$way|" "$VORNA_TEST_TMP/helper.out") || fail "no line for $way"
    [[ "$line" == *"|"*"$why"*"|"* ]] || fail "the open of $way: expected it to fail with '$why', got: $line"
    expect_eq "${line##*|}" renamed "a rename over app.db after the failed open ($way)"
  done
}

add_entry() {  # <description>
  expect_eq "$(http POST "$BASE/api/entries" "$BODY" -H 'Content-Type: application/json' --data-binary \
    "{\"date\":\"2024-05-01\",\"description\":\"$1\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"3\"}")" 201 "the entry $1"
}

# The one name in the data folder that matches the pattern.
one_file() {  # <glob>
  local -a got
  mapfile -t got < <(cd "$DATA" && compgen -G "$1" || true)
  expect_eq "${#got[@]}" 1 "files named $1 (${got[*]})"
  printf '%s' "${got[0]}"
}

# make_books: books the server made, with entries: $VORNA_TEST_TMP/early.db
# after the first, sound.db after all of them (more changes later).
make_books() {
  start
  add_entry "First"
  stop_server
  cp "$DATA/app.db" "$VORNA_TEST_TMP/early.db"
  start
  add_entry "Second"
  add_entry "Third"
  stop_server
  node_helper fill_books.js "$(win "$DATA/app.db")" 3000 100
  cp "$DATA/app.db" "$VORNA_TEST_TMP/sound.db"
  rm -f "$DATA/app.db"
  # The books and their journal as a change cut off by a crash left them.
  node_helper crash_journal.js "$(win "$VORNA_TEST_TMP/sound.db")" "$(win "$VORNA_TEST_TMP/crashed.db")" \
    "$(win "$VORNA_TEST_TMP/crashed.db-journal")"
  cmp -s "$VORNA_TEST_TMP/crashed.db" "$VORNA_TEST_TMP/sound.db" && fail "the cut-off change did not reach the books file"
  [ -s "$VORNA_TEST_TMP/crashed.db-journal" ] || fail "the cut-off change left no journal"
}

# A journal beside the books at the start is noticed before anything opens
# them. Their own journal of a cut-off change is rolled back, and the books
# and the journal as found are kept byte for byte; a journal of another copy
# of the books (the books put back by hand from an older backup) is not
# rolled into them: they stay byte for byte as they were, and the journal is
# kept apart. Either way the log and the page say what happened.
case_keeps_a_journal_as_found() {
  make_books
  local sound
  sound=$(inspect "$VORNA_TEST_TMP/sound.db")
  local -a cases=(
    # books | what lies beside them | what the start does
    "crashed.db|rolled back"
    "early.db|set aside"
  )
  local c books what kept line
  for c in "${cases[@]}"; do
    books=${c%%|*}; what=${c#*|}
    rm -rf "$DATA"; mkdir -p "$DATA"
    cp "$VORNA_TEST_TMP/$books" "$DATA/app.db"
    cp "$VORNA_TEST_TMP/crashed.db-journal" "$DATA/app.db-journal"
    start
    expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page ($what)"
    grep -q '<table id="balances">' "$BODY" || fail "the page shows no books ($what): $(head -c 400 "$BODY")"
    [ -e "$DATA/app.db-journal" ] && fail "a journal is left beside the books ($what)"
    case $what in
      "rolled back")
        kept=$(one_file 'app-as-found-*.db')
        cmp -s "$DATA/$kept" "$VORNA_TEST_TMP/crashed.db" || fail "$kept is not the books as found"
        cmp -s "$DATA/$kept-journal" "$VORNA_TEST_TMP/crashed.db-journal" || fail "$kept-journal is not the journal as found"
        [ "$(inspect "$DATA/app.db")" = "$sound" ] || fail "the books after the roll-back are not those before the change"
        expect_files app.db "$kept" "$kept-journal"
        line="The books were changed when they were opened: a rollback journal (it was written by a change to these books) lay beside them and SQLite took its changes into them. The books and what lay beside them, as they were found, are kept as $kept in the data folder."
        ;;
      "set aside")
        kept=$(one_file 'app-foreign-journal-*.db-journal')
        cmp -s "$DATA/$kept" "$VORNA_TEST_TMP/crashed.db-journal" || fail "$kept is not the journal as found"
        cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/early.db" || fail "the books were changed by a journal of other books"
        expect_files app.db "$kept"
        line="a rollback journal that was not written for these books lay beside them (app.db-journal: it was written by a change to other books"
        ;;
    esac
    expect_contains "$DATA/server-errors.log" "$line" "the log ($what)"
    expect_contains "$BODY" "$(sed 's/&/\&#38;/g; s/"/\&#34;/g' <<<"$line" | cut -c1-120)" "the page ($what)"
    grep -qx 'integrity ok' <<<"$(inspect "$DATA/app.db")" || fail "the books after the start ($what)"
    add_entry "After the start ($what)"
    stop_server
  done
}

OWN=(-H "Origin: http://localhost:$PORT")

# upload <file>: sends it with the restore form; sets STATUS, and TOKEN to the
# confirm page's token.
upload() {
  STATUS=$(http POST "$BASE/restore" "$BODY" "${OWN[@]}" -F "backup=@$1")
  TOKEN=$(sed -n 's/.*name="token" value="\([0-9a-f]*\)".*/\1/p' "$BODY" | head -n 1)
}

confirm() {  # <token>: sets STATUS
  STATUS=$(http POST "$BASE/restore/confirm" "$BODY" "${OWN[@]}" -d "token=$1")
}

# The recovery page names the copy and says when the damage was found: the
# time in the copy's name.
expect_recovery_page() {  # <copy> <what>
  local copy=$1 what=$2 stamp when
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the recovery page ($what)"
  expect_contains "$BODY" "A copy of the damaged file is kept as <b>$copy</b>" "the recovery page ($what)"
  stamp=$(sed 's/^app-damaged-\([0-9]\{8\}\)-\([0-9]\{2\}\)\([0-9]\{2\}\).*/\1 \2:\3/' <<<"$copy")
  when=$(LC_ALL=C date -d "$stamp" '+%-d %B %Y at %H:%M')
  expect_contains "$BODY" "The damage was found on <b>$when</b>. Restore your newest backup made before then" \
    "when the damage was found ($what)"
  expect_contains "$BODY" "A backup made after that time may be a copy of the damaged file" "the warning ($what)"
}

# Damaged books beside their own journal of a cut-off change: the books and
# the journal as found, before SQLite rolled the journal back, are kept byte
# for byte; the damage, which the open does not see, is found by the full
# check once the server listens, and the books as it found them are copied.
case_keeps_damaged_books_as_found() {
  make_books
  cp "$VORNA_TEST_TMP/crashed.db" "$DATA/app.db"
  # A page the cut-off change did not touch, so that the roll-back leaves it.
  node_helper damage_page.js "$(win "$DATA/app.db")" accounts
  cp "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db"
  cp "$VORNA_TEST_TMP/crashed.db-journal" "$DATA/app.db-journal"
  start
  wait_damage_logged "damaged books with a journal"
  local copy found
  copy=$(one_file 'app-damaged-*.db')
  found=$(one_file 'app-as-found-*.db')
  expect_recovery_page "$copy" "damaged books with a journal"
  cmp -s "$DATA/$found" "$VORNA_TEST_TMP/damaged.db" || fail "$found is not the damaged books as found"
  cmp -s "$DATA/$found-journal" "$VORNA_TEST_TMP/crashed.db-journal" || fail "$found-journal is not the journal as found"
  cmp -s "$DATA/$copy" "$DATA/app.db" || fail "$copy is not the damaged books as the check found them"
  cmp -s "$DATA/$copy" "$VORNA_TEST_TMP/damaged.db" && fail "the journal was not rolled back before the check"
  expect_files app.db "$copy" "$found" "$found-journal"
}

# One copy per damaged file, however it comes back: after a restore from the
# recovery page that could not replace the damaged file (another program had
# it open), and after the file's time of change moved (a copy by hand).
case_keeps_one_copy_per_damaged_file() {
  make_books
  cp "$VORNA_TEST_TMP/sound.db" "$DATA/app.db"
  node_helper damage_page.js "$(win "$DATA/app.db")" accounts
  cp "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db"
  start
  wait_damage_logged "the first start"
  local copy
  copy=$(one_file 'app-damaged-*.db')
  expect_recovery_page "$copy" "the first start"
  upload "$VORNA_TEST_TMP/sound.db"; expect_eq "$STATUS" 200 "the upload of a sound backup"
  [ -n "$TOKEN" ] || fail "no confirm button: $(grep -o 'role="alert">[^<]*' "$BODY")"
  # Another program's handle on the damaged file: under Windows it cannot be
  # renamed over.
  hold_books read 120
  confirm "$TOKEN"; expect_eq "$STATUS" 400 "a restore while another program has the damaged file open"
  expect_contains "$BODY" "Another program has the books file open" "the refusal"
  kill -9 "$HOLDER_PID"
  wait "$HOLDER_PID" 2>/dev/null || true
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db" || fail "the damaged books were not put back as they were"
  expect_recovery_page "$copy" "after the failed restore"
  stop_server
  local -a comebacks=("a new start" "a new time of change")
  local c
  for c in "${comebacks[@]}"; do
    [ "$c" = "a new time of change" ] && touch -d '2 hours ago' "$DATA/app.db"
    start
    wait_damage_logged "$c"
    expect_recovery_page "$copy" "$c"
    expect_files app.db "$copy"
    stop_server
  done
}

# kill_when <condition> [<argument>]: ends the server hard at that moment of
# its start (kill_when.js), then reaps it. Sets OUTCOME to "hit" or "missed".
kill_when() {
  OUTCOME=$(node "$HELPERS_DIR/kill_when.js" "$SERVER_PID" "$DATA" "$@")
  stop_server
}

# After a hard end at any moment of the start, a new start leaves the books
# whole: for books beside their own journal of a cut-off change, the books
# are those before the change (integrity check ok, totals equal a recount,
# no entry lost) and take new entries; for damaged books, app.db stays as it
# was and one whole copy of it is kept. A copy kept under a name of ours is
# never half-written. VORNA_CRASH_ROUNDS sets the number of rounds and
# VORNA_CRASH_ENTRIES the size of the books (larger books make the moments
# inside a copy easier to reach).
case_survives_kills_at_the_start() {
  local rounds="${VORNA_CRASH_ROUNDS:-4}" entries="${VORNA_CRASH_ENTRIES:-3000}"
  start
  add_entry "Acknowledged"
  stop_server
  node_helper fill_books.js "$(win "$DATA/app.db")" "$entries" 100
  cp "$DATA/app.db" "$VORNA_TEST_TMP/sound.db"
  node_helper crash_journal.js "$(win "$VORNA_TEST_TMP/sound.db")" "$(win "$VORNA_TEST_TMP/crashed.db")" \
    "$(win "$VORNA_TEST_TMP/crashed.db-journal")" 3000
  cmp -s "$VORNA_TEST_TMP/crashed.db" "$VORNA_TEST_TMP/sound.db" && fail "the cut-off change did not reach the books file"
  cp "$VORNA_TEST_TMP/sound.db" "$VORNA_TEST_TMP/damaged.db"
  node_helper damage_page.js "$(win "$VORNA_TEST_TMP/damaged.db")" accounts
  local size sound
  size=$(stat -c %s "$VORNA_TEST_TMP/sound.db")
  sound=$(inspect "$VORNA_TEST_TMP/sound.db")

  # Round i is killed at moment i, counting round: the first four reach the
  # steps that put files in place, later ones the moments inside the copies
  # (books of many entries make those last long enough to be reached).
  local -a moments=(
    # books | moment | condition
    "journal|the journal rolled back|journal-gone"
    "damaged|the copy kept|kept app-damaged-"
    "journal|the copies as found kept|kept app-as-found-"
    "damaged|the damage logged|log is damaged"
    "journal|the copy as found begun|scratch-file"
    "damaged|the copy begun|scratch-file"
    "journal|the copy as found half made|scratch-half $size"
    "damaged|the copy half made|scratch-half $size"
  )
  local books moment condition kind argument round f hits=0
  for round in $(seq 0 $((rounds - 1))); do
    IFS='|' read -r books moment condition <<<"${moments[round % ${#moments[@]}]}"
    rm -rf "$DATA"; mkdir -p "$DATA"
    if [ "$books" = journal ]; then
      cp "$VORNA_TEST_TMP/crashed.db" "$DATA/app.db"
      cp "$VORNA_TEST_TMP/crashed.db-journal" "$DATA/app.db-journal"
    else
      cp "$VORNA_TEST_TMP/damaged.db" "$DATA/app.db"
    fi
    start_server "$APP" "$DATA" "$PORT"
    read -r kind argument <<<"$condition"
    kill_when "$kind" "$argument"
    if [ "$OUTCOME" = hit ]; then hits=$((hits + 1)); fi
    echo "round $((round + 1)), $books books, killed at $moment: $OUTCOME"
    start
    if [ "$books" = journal ]; then
      expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page after a kill at $moment"
      grep -q '<table id="balances">' "$BODY" || fail "no books on the page after a kill at $moment"
      [ -e "$DATA/app.db-journal" ] && fail "a journal is left beside the books after a kill at $moment"
      [ "$(inspect "$DATA/app.db")" = "$sound" ] || fail "the books after a kill at $moment are not those before the change"
      node_helper check_totals.js "$(win "$DATA/app.db")"
      grep -qx 'totals match' "$VORNA_TEST_TMP/helper.out" || fail "totals after a kill at $moment: $(grep mismatch "$VORNA_TEST_TMP/helper.out")"
      add_entry "After a kill at $moment"
      for f in "$DATA"/app-as-found-*.db; do
        [ -e "$f" ] || continue
        cmp -s "$f-journal" "$VORNA_TEST_TMP/crashed.db-journal" || fail "$(basename "$f") is kept without its journal as found"
      done
      for f in "$DATA"/app-as-found-*.db-journal; do
        [ -e "$f" ] || continue
        cmp -s "$f" "$VORNA_TEST_TMP/crashed.db-journal" || fail "$(basename "$f") is not the journal as found"
      done
    else
      wait_damage_logged "after a kill at $moment"
      expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the recovery page after a kill at $moment"
      expect_contains "$BODY" '<h2>Your books file is damaged</h2>' "the recovery page after a kill at $moment"
      cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db" || fail "the damaged books changed after a kill at $moment"
      local copy
      copy=$(one_file 'app-damaged-*.db')
      cmp -s "$DATA/$copy" "$VORNA_TEST_TMP/damaged.db" || fail "$copy is not whole after a kill at $moment"
    fi
    [ -z "$(find "$DATA/server-temp" -type f 2>/dev/null)" ] || fail "temporary files left after a kill at $moment"
    stop_server
  done
  echo "$hits of $rounds rounds were killed at their moment"
  [ "$hits" -gt 0 ] || fail "no round was killed at its moment"
}

run_case "$@"
