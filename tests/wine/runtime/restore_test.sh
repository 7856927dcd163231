#!/usr/bin/env bash
# Backup & Restore of the program's page, and the recovery page of damaged
# books, with the installation's server run by the real node.exe under Wine.
#
#   restore_test.sh <case>
#   VORNA_TEST_NODE, VORNA_TEST_TMP (see wine_node.sh), VORNA_TEST_APP (the
#   server-app folder), VORNA_TEST_PORT (a port no other test uses)
source "$(dirname "${BASH_SOURCE[0]}")/wine_node.sh"

APP="$VORNA_TEST_APP"
PORT="${VORNA_TEST_PORT:-3791}"
BASE="http://127.0.0.1:$PORT"
OWN=(-H "Origin: http://localhost:$PORT")
DATA="$VORNA_TEST_TMP/data"
BODY="$VORNA_TEST_TMP/body"
STATUS=
TOKEN=
DOWNLOAD_NAME=

start() {
  start_server "$APP" "$DATA" "$PORT"
  wait_port "$PORT" "$DATA"
}

add_entry() {  # <description>
  expect_eq "$(http POST "$BASE/api/entries" "$BODY" -H 'Content-Type: application/json' --data-binary \
    "{\"date\":\"2024-05-01\",\"description\":\"$1\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"3\"}")" 201 "the entry $1"
}

# download <file>: the page's "Download a backup"; sets DOWNLOAD_NAME to the
# name the answer gives the file.
download() {
  local headers="$VORNA_TEST_TMP/download.headers"
  expect_eq "$(http POST "$BASE/backup" "$1" "${OWN[@]}" -D "$headers")" 200 "the download"
  DOWNLOAD_NAME=$(tr -d '\r' <"$headers" | sed -n 's/^Content-Disposition: attachment; filename="\(.*\)"$/\1/Ip')
  [[ "$DOWNLOAD_NAME" =~ ^vorna-accounting-[0-9]{8}-[0-9]{6}\.db$ ]] ||
    fail "the download's name: '$DOWNLOAD_NAME' in $(cat "$headers")"
}

# upload <file> [<name>]: sends the file with the restore form; sets STATUS,
# and TOKEN to the confirm page's token (empty when there is none).
upload() {
  STATUS=$(http POST "$BASE/restore" "$BODY" "${OWN[@]}" -F "backup=@$1;filename=${2:-$(basename "$1")}")
  TOKEN=$(sed -n 's/.*name="token" value="\([0-9a-f]*\)".*/\1/p' "$BODY" | head -n 1)
}

# confirm <token>: the confirm page's button; sets STATUS, and the page the
# browser is sent on to lands in BODY.
confirm() {
  local headers="$VORNA_TEST_TMP/confirm.headers" location
  STATUS=$(http POST "$BASE/restore/confirm" "$BODY" "${OWN[@]}" -D "$headers" -d "token=$1")
  if [ "$STATUS" = 303 ]; then
    location=$(tr -d '\r' <"$headers" | sed -n 's/^Location: //Ip')
    expect_eq "$(http GET "$BASE$location" "$BODY")" 200 "the page after the restore"
  fi
}

entries_of() {  # <db>: the descriptions of its entries, one a line
  inspect "$1" | sed -n 's/^entry [^|]*|\([^|]*\)|.*/\1/p'
}

# An upgrade replaces the files of the new version and leaves those of an
# older one that the new one no longer has: the server of an installation
# that still holds the older version's restore files (which would fail the
# moment they were loaded) restores as it should.
case_restore_beside_an_older_versions_files() {
  local app="$VORNA_TEST_TMP/app" f
  mkdir -p "$app"
  cp -r "$APP/run.js" "$APP/package.json" "$APP/lib" "$APP/node_modules" "$app/"
  for f in restore.js restore-routes.js restore-pages.js check-worker.js; do
    echo "throw new Error('lib/$f of an older version was loaded');" >"$app/lib/$f"
  done
  APP="$app" start
  add_entry "Kept in the backup"
  download "$VORNA_TEST_TMP/backup.db"
  upload "$VORNA_TEST_TMP/backup.db"
  expect_eq "$STATUS" 200 "the upload: $(errors_of "$DATA/server-errors.log" | tail -n 1)"
  confirm "$TOKEN"
  expect_eq "$STATUS" 303 "the confirmation"
  expect_contains "$BODY" 'Your books were restored from' "the notice of the restore"
}

# The page's download, an entry, and the download restored: the entry is
# gone, the page says where from and what the books now hold, and the books
# of just before are kept, byte for byte, under the name the page gives.
case_download_and_restore() {
  start
  add_entry "Kept in the backup"
  download "$VORNA_TEST_TMP/backup.db"
  local seen
  seen="$(inspect "$VORNA_TEST_TMP/backup.db")"
  grep -qx 'integrity ok' <<<"$seen" || fail "the download: $seen"
  expect_eq "$(entries_of "$VORNA_TEST_TMP/backup.db")" "Kept in the backup" "the download's entries"
  add_entry "Made after the backup"
  cp "$DATA/app.db" "$VORNA_TEST_TMP/before.db"

  upload "$VORNA_TEST_TMP/backup.db" "$DOWNLOAD_NAME"; expect_eq "$STATUS" 200 "the upload"
  [ -n "$TOKEN" ] || fail "no confirm button: $(head -c 600 "$BODY")"
  expect_contains "$BODY" "The file <b>$DOWNLOAD_NAME</b> is a sound backup of the books. It holds 8 accounts and 1 entry." \
    "the confirm page"
  expect_contains "$BODY" "Your books as they are now hold 8 accounts and 2 entries." "the confirm page"
  # Nothing changes before the confirmation.
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed before the confirmation"

  confirm "$TOKEN"; expect_eq "$STATUS" 303 "the confirmation"
  local kept
  kept=$(grep -o 'kept as app-before-restore-[0-9]*-[0-9]*\.db' "$BODY" | sed 's/^kept as //')
  [ -n "$kept" ] || fail "the page names no kept copy: $(grep -o 'note done[^<]*' "$BODY")"
  expect_contains "$BODY" "Your books were restored from &#34;$DOWNLOAD_NAME&#34;: 8 accounts and 1 entry." "the message"
  expect_contains "$BODY" "in the data folder $(win "$DATA")." "the message"
  cmp -s "$DATA/$kept" "$VORNA_TEST_TMP/before.db" || fail "the kept copy $kept is not the books as they were"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries"
  expect_eq "$(jq -r '[.entries[].description] | join(",")' "$BODY")" "Kept in the backup" "the entries after the restore"
  expect_files app.db "$kept"
  # The token was for one restore only.
  confirm "$TOKEN"; expect_eq "$STATUS" 400 "the same confirmation again"
  expect_contains "$BODY" 'This restore is no longer waiting' "the second confirmation's message"
  # The restored books take writes, and keep them over a restart.
  add_entry "After the restore"
  stop_server
  start
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries after a restart"
  expect_eq "$(jq -r '[.entries[].description] | sort | join(",")' "$BODY")" "After the restore,Kept in the backup" \
    "the entries after a restart"
}

# Files that are no backup of these books, cut-off uploads and foreign or
# stale confirmations: each is refused with its reason, and the books stay
# byte for byte as they were.
case_restore_refuses_bad_files() {
  start
  add_entry "The books"
  download "$VORNA_TEST_TMP/good.db"
  local files="$VORNA_TEST_TMP/files"
  mkdir -p "$files"
  { head -c 4096 /dev/zero | tr '\0' 'x'; echo " no books"; } >"$files/text.db"
  printf 'SQLite format 3\0' >"$files/header-only.db"
  cp "$VORNA_TEST_TMP/good.db" "$files/damaged.db"
  head -c 3000 /dev/zero | tr '\0' '\377' | dd of="$files/damaged.db" bs=1 seek=100 conv=notrunc status=none
  run_node "$VORNA_TEST_TMP/m.out" "$VORNA_TEST_TMP/m.err" "$(win "$HELPERS_DIR/make_books_file.js")" newer \
    "$(win "$VORNA_TEST_TMP/good.db")" "$(win "$files/newer.db")" || fail "make_books_file.js: $(errors_of "$VORNA_TEST_TMP/m.err")"
  run_node "$VORNA_TEST_TMP/m.out" "$VORNA_TEST_TMP/m.err" "$(win "$HELPERS_DIR/make_books_file.js")" foreign \
    "$(win "$VORNA_TEST_TMP/good.db")" "$(win "$files/foreign.db")" || fail "make_books_file.js: $(errors_of "$VORNA_TEST_TMP/m.err")"
  : >"$files/empty.db"
  cp "$DATA/app.db" "$VORNA_TEST_TMP/before.db"

  local -a cases=(
    # file | the reason the page gives
    "text.db|&#34;text.db&#34; is not a backup of the books: it is not an SQLite database."
    "header-only.db|&#34;header-only.db&#34; is damaged"
    "damaged.db|&#34;damaged.db&#34; is damaged"
    "newer.db|&#34;newer.db&#34; was made by a newer version of VORNA Accounting (its books are of layout 99, this version reads up to"
    "foreign.db|&#34;foreign.db&#34; is an SQLite database, but it holds no books of VORNA Accounting."
    "empty.db|Choose a backup file first."
  )
  local c file why
  for c in "${cases[@]}"; do
    file=${c%%|*}; why=${c#*|}
    upload "$files/$file"; expect_eq "$STATUS" 400 "the upload of $file"
    expect_contains "$BODY" "<p class=\"note error\" role=\"alert\">$why" "the reason for $file"
    [ -z "$TOKEN" ] || fail "a confirm button for $file"
    cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed after $file"
    expect_files app.db
  done

  # Cut off: a request that ends before its form does, and a connection
  # dropped half-way through the file.
  node "$HELPERS_DIR/cut_upload.js" "$PORT" "$VORNA_TEST_TMP/good.db" chunked >"$VORNA_TEST_TMP/answer"
  head -n 1 "$VORNA_TEST_TMP/answer" | grep -q '^HTTP/1.1 400' || fail "a cut-off form: $(head -c 300 "$VORNA_TEST_TMP/answer")"
  expect_contains "$VORNA_TEST_TMP/answer" 'The file did not arrive whole.' "the reason for a cut-off form"
  node "$HELPERS_DIR/cut_upload.js" "$PORT" "$VORNA_TEST_TMP/good.db" dropped >"$VORNA_TEST_TMP/answer"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries after a dropped upload"
  for _ in $(seq 1 100); do
    [ -z "$(find "$DATA" -name 'restore-upload-*')" ] && break
    sleep 0.1
  done
  expect_files app.db
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed after a cut-off upload"

  # The delimiter's start inside the file, and the delimiter itself split
  # across reads: the file arrives byte for byte.
  run_node "$VORNA_TEST_TMP/m.out" "$VORNA_TEST_TMP/m.err" "$(win "$HELPERS_DIR/make_books_file.js")" tricky \
    "$(win "$VORNA_TEST_TMP/good.db")" "$(win "$files/tricky.db")" || fail "make_books_file.js: $(errors_of "$VORNA_TEST_TMP/m.err")"
  node "$HELPERS_DIR/cut_upload.js" "$PORT" "$files/tricky.db" trickled >"$VORNA_TEST_TMP/answer"
  head -n 1 "$VORNA_TEST_TMP/answer" | grep -q '^HTTP/1.1 200' || fail "a trickled upload: $(grep -o 'role="alert">[^<]*' "$VORNA_TEST_TMP/answer")"
  expect_contains "$VORNA_TEST_TMP/answer" "It holds 8 accounts and 2 entries." "the confirm page of a trickled upload"
  local tricky
  tricky=$(sed -n 's/.*name="token" value="\([0-9a-f]*\)".*/\1/p' "$VORNA_TEST_TMP/answer" | head -n 1)
  http POST "$BASE/restore/cancel" "$BODY" "${OWN[@]}" -d "token=$tricky" >/dev/null

  # A good file, but a confirmation with another token, from another web
  # site, or after a cancel.
  upload "$VORNA_TEST_TMP/good.db"; expect_eq "$STATUS" 200 "the upload of a good file"
  local good="$TOKEN"
  confirm "${good//[0-9a-f]/0}"; expect_eq "$STATUS" 400 "a confirmation with another token"
  expect_eq "$(http POST "$BASE/restore/confirm" "$BODY" -H 'Origin: http://evil.example' -d "token=$good")" 403 \
    "a confirmation from another web site"
  expect_eq "$(http POST "$BASE/restore" "$BODY" -H 'Sec-Fetch-Site: cross-site' -F "backup=@$VORNA_TEST_TMP/good.db")" 403 \
    "an upload from another web site"
  expect_eq "$(http POST "$BASE/restore/cancel" "$BODY" "${OWN[@]}" -d "token=$good")" 303 "the cancel"
  expect_files app.db
  confirm "$good"; expect_eq "$STATUS" 400 "a confirmation after the cancel"
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed after refused confirmations"
  # A body of more than any books: refused before it is sent.
  expect_eq "$(http POST "$BASE/restore" "$BODY" "${OWN[@]}" -H 'Content-Type: multipart/form-data; boundary=x' \
    -H 'Content-Length: 9000000000' -H 'Expect: 100-continue' --data-binary 'x')" 413 "a declared body of 9 GB"
  kill -0 "$SERVER_PID" || fail "the server ended"
}

# A restore takes a backup's rows, never the file. restore_rows <case>...
# with each case "<kind>|<answer>|<what the page says>" (after
# "&#34;<kind>.db&#34; " for a refusal), the file made by make_books_file.js
# from a download of books of 8 accounts and 2 entries: a refused file is
# refused with words that name what is wrong, the books then byte for byte
# as they were; a taken one has its accounts and entries put into books of
# the program's own layout, the confirm page says what was found, and the
# restored books count their totals right (a recount in plain SQL), take a
# new entry and keep it, and are of the rows' size whatever the file's.
restore_rows() {
  start
  add_entry "The books"
  add_entry "More of the books"
  download "$VORNA_TEST_TMP/good.db"
  local files="$VORNA_TEST_TMP/files"
  mkdir -p "$files"
  local c kind status says kept totals
  for c in "$@"; do
    IFS='|' read -r kind status says <<<"$c"
    run_node "$VORNA_TEST_TMP/m.out" "$VORNA_TEST_TMP/m.err" "$(win "$HELPERS_DIR/make_books_file.js")" "$kind" \
      "$(win "$VORNA_TEST_TMP/good.db")" "$(win "$files/$kind.db")" || fail "make_books_file.js $kind: $(errors_of "$VORNA_TEST_TMP/m.err")"
    rm -f "$DATA"/app-before-restore-*
    cp "$DATA/app.db" "$VORNA_TEST_TMP/before.db"
    STATUS=$(http POST "$BASE/restore" "$BODY" "${OWN[@]}" --max-time 120 -F "backup=@$files/$kind.db")
    TOKEN=$(sed -n 's/.*name="token" value="\([0-9a-f]*\)".*/\1/p' "$BODY" | head -n 1)
    expect_eq "$STATUS" "$status" "the upload of $kind.db"
    [ -z "$(find "$DATA" \( -name '*-wal' -o -name '*-shm' -o -name '*-journal' \))" ] ||
      fail "journal files after the upload of $kind.db: $(find "$DATA" -name '*-*')"
    if [ "$status" = 400 ]; then
      expect_contains "$BODY" "<p class=\"note error\" role=\"alert\">&#34;$kind.db&#34; $says" "the reason for $kind.db"
      [ -z "$TOKEN" ] || fail "a confirm button for $kind.db"
      cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed after $kind.db"
      expect_files app.db
      continue
    fi
    expect_contains "$BODY" "$says" "the confirm page of $kind.db"
    expect_contains "$BODY" "8 accounts and 2 entries" "the counts of $kind.db"
    confirm "$TOKEN"; expect_eq "$STATUS" 303 "the restore of $kind.db"
    expect_contains "$BODY" "Your books were restored from &#34;$kind.db&#34;: 8 accounts and 2 entries." "the message for $kind.db"
    kept=$(grep -o 'kept as app-before-restore-[0-9]*-[0-9]*\.db' "$BODY" | sed 's/^kept as //')
    cmp -s "$DATA/$kept" "$VORNA_TEST_TMP/before.db" || fail "the kept copy after $kind.db is not the books as they were"
    expect_files app.db "$kept"
    add_entry "After $kind"
    expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries after $kind.db"
    expect_eq "$(jq -r '[.entries[].description] | sort | join(",")' "$BODY")" "After $kind,More of the books,The books" \
      "the entries after $kind.db and a new one"
    run_node "$VORNA_TEST_TMP/t.out" "$VORNA_TEST_TMP/t.err" "$(win "$HELPERS_DIR/check_totals.js")" "$(win "$DATA/app.db")" ||
      fail "check_totals.js: $(errors_of "$VORNA_TEST_TMP/t.err")"
    totals=$(cat "$VORNA_TEST_TMP/t.out")
    grep -qx 'totals match' <<<"$totals" || fail "the totals after $kind.db: $totals"
    grep -qx 'entries 3' <<<"$totals" || fail "the entries counted after $kind.db: $totals"
    grep -qx 'integrity ok' <<<"$(inspect "$DATA/app.db")" || fail "the books restored from $kind.db"
    # Books of the rows' size, whatever the file's.
    [ "$(stat -c %s "$DATA/app.db")" -lt 1048576 ] || fail "the books from $kind.db are $(stat -c %s "$DATA/app.db") bytes"
    # The next case starts from the books as they were.
    upload "$VORNA_TEST_TMP/good.db"; expect_eq "$STATUS" 200 "the good backup again"
    confirm "$TOKEN"; expect_eq "$STATUS" 303 "the good backup restored again"
  done
}

# Backups changed by hand or by another program.
case_restore_takes_rows_of_tampered_files() {
  restore_rows \
    "totals-changed|200|Its running totals did not agree with its entries; they were counted again from the entries." \
    "no-totals-trigger|200|trigger entries_add_to_totals (missing)" \
    "deleting-trigger|200|trigger take_back (not the program&#39;s own)" \
    "other-program|400|is not a backup of the books: its table accounts has no column name." \
    "bad-account|400|cannot be restored: its entry 3 names a debit account (99) that the file does not have." \
    "bad-account-first|400|cannot be restored: its entry 0 names a debit account (99) that the file does not have." \
    "fraction-amount|400|cannot be restored: the amount of its entry 3 is not a whole number of cents above zero" \
    "negative-amount|400|cannot be restored: the amount of its entry 3 is not a whole number of cents above zero"
}

# Files made to cost the check its memory and time, or to have their own
# code run by it.
case_restore_takes_rows_of_crafted_files() {
  restore_rows \
    "index-expression|200|index heavy (not the program&#39;s own)" \
    "generated-amount|400|is not a backup of the books: the column entries.amount_cents is computed, not stored." \
    "entries-view|400|is not a backup of the books: its entries is not a plain table." \
    "huge-schema|400|could not be checked: its definitions of tables, indexes and triggers take more than 1 MiB, far more than books need, and reading them would need more memory than the check may take. Nothing was changed." \
    "many-views|400|could not be checked: its definitions of tables, indexes and triggers take more than 1 MiB" \
    "some-tables|200|table extra_0, table extra_1, table extra_2, table extra_3, table extra_4 and 1995 more (not the program&#39;s own)" \
    "schema-loop|400|is damaged"
}

# A check that passes its time limit (CHECK_MS, here 3 s) is stopped, and a
# file whose schema SQLite would need more memory to read than the check
# may take is refused before it is read: each in plain words, soon after
# the check began; the books stay byte for byte as they were, the server
# answers at once, and no file of the check is left.
case_restore_stops_a_check_at_its_limits() {
  local limit_s=3
  CHECK_MS=$((limit_s * 1000)) start
  add_entry "The books"
  download "$VORNA_TEST_TMP/good.db"
  local files="$VORNA_TEST_TMP/files"
  mkdir -p "$files"
  local -a cases=(
    # kind | status | the refusal after "&#34;<kind>.db&#34; could not be checked: ", or the confirm page's words
    "many-entries|400|its check took longer than $limit_s seconds and was stopped. Nothing was changed."
    "huge-schema|400|its definitions of tables, indexes and triggers take more than 1 MiB, far more than books need, and reading them would need more memory than the check may take. Nothing was changed."
    # Its totals compared row by row with an unkeyed table of 2,000,000
    # rows would be one statement of hours, which the limit cannot stop.
    "unkeyed-totals|200|holds books of VORNA Accounting: 2,008 accounts and 2,001 entries."
  )
  local c kind status says began ended request
  for c in "${cases[@]}"; do
    IFS='|' read -r kind status says <<<"$c"
    run_node "$VORNA_TEST_TMP/m.out" "$VORNA_TEST_TMP/m.err" "$(win "$HELPERS_DIR/make_books_file.js")" "$kind" \
      "$(win "$VORNA_TEST_TMP/good.db")" "$(win "$files/$kind.db")" || fail "make_books_file.js $kind: $(errors_of "$VORNA_TEST_TMP/m.err")"
    cp "$DATA/app.db" "$VORNA_TEST_TMP/before.db"
    : >"$DATA/server.log"
    curl -s -o "$BODY" -w '%{http_code}' --max-time 170 "${OWN[@]}" -F "backup=@$files/$kind.db" "$BASE/restore" \
      >"$VORNA_TEST_TMP/status" &
    request=$!
    STARTED_PIDS+=("$request")
    for _ in $(seq 1 1200); do
      grep -qF 'restore: checking the rows of' "$DATA/server.log" && break
      kill -0 "$request" 2>/dev/null || break
      sleep 0.1
    done
    began=$(date +%s.%N)
    grep -qF 'restore: checking the rows of' "$DATA/server.log" || fail "the check of $kind.db did not begin within 120 s"
    wait "$request" || fail "the upload of $kind.db got no answer"
    ended=$(date +%s.%N)
    expect_eq "$(cat "$VORNA_TEST_TMP/status")" "$status" "the upload of $kind.db"
    if [ "$status" = 400 ]; then
      expect_contains "$BODY" "<p class=\"note error\" role=\"alert\">&#34;$kind.db&#34; could not be checked: $says" \
        "the refusal of $kind.db"
    else
      expect_contains "$BODY" "$says" "the confirm page of $kind.db"
      # Cancelled, so that the fresh books waiting for it go.
      local token
      token=$(sed -n 's/.*name="token" value="\([0-9a-f]*\)".*/\1/p' "$BODY" | head -n 1)
      expect_eq "$(http POST "$BASE/restore/cancel" "$VORNA_TEST_TMP/cancel.html" "${OWN[@]}" -d "token=$token")" 303 \
        "the cancel of $kind.db"
    fi
    echo "$kind.db answered $(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.1f", b - a }') s after its check began"
    # Near the limit: the copy's statements are short, so the stop takes
    # effect soon after it (uncut, the check of the 4,000,000 entries takes
    # ten times the limit).
    awk -v a="$began" -v b="$ended" -v l="$limit_s" 'BEGIN { exit !(b - a < l + 7) }' ||
      fail "$kind.db was answered only $(awk -v a="$began" -v b="$ended" 'BEGIN { print b - a }') s after its check began"
    expect_eq "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$BASE/api/entries")" 200 "the entries right after $kind.db"
    cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed after $kind.db"
    expect_files app.db
  done
}

# Sound books in an odd file: WAL mode, trailing zeros, a damaged index.
case_restore_takes_rows_of_odd_files() {
  restore_rows \
    "wal|200|is a sound backup of the books. It holds 8 accounts and 2 entries." \
    "zeros|200|is a sound backup of the books. It holds 8 accounts and 2 entries." \
    "index-damage|200|is a sound backup of the books. It holds 8 accounts and 2 entries."
}

# A file name with characters that would make it read other than it is (a
# right-to-left override, a zero-width space) is shown with each of them
# replaced, on the confirm page and in the message after the restore.
case_restore_shows_file_names_safely() {
  start
  download "$VORNA_TEST_TMP/good.db"
  local name=$'invoices\u202Egpj.db' zero=$'cash\u200Bbook.db'
  upload "$VORNA_TEST_TMP/good.db" "$name"; expect_eq "$STATUS" 200 "the upload"
  grep -q $'\u202E' "$BODY" && fail "the confirm page shows the right-to-left override"
  expect_contains "$BODY" $'The file <b>invoices\uFFFDgpj.db</b> is a sound backup' "the confirm page"
  confirm "$TOKEN"; expect_eq "$STATUS" 303 "the confirmation"
  grep -q $'\u202E' "$BODY" && fail "the message shows the right-to-left override"
  expect_contains "$BODY" $'restored from &#34;invoices\uFFFDgpj.db&#34;' "the message"
  upload "$VORNA_TEST_TMP/good.db" "$zero"; expect_eq "$STATUS" 200 "the upload with a zero-width space"
  expect_contains "$BODY" $'The file <b>cash\uFFFDbook.db</b>' "the confirm page"
}

# Refusals that say their true cause. Another program holds the books file
# open: the confirmation asks for a retry, and the same confirmation works
# once the program lets go. A folder that cannot be written where the
# download's copy is made: the download says so, not that the books cannot
# be changed. A second upload while one arrives: refused at once.
case_restore_refusals_tell_their_causes() {
  start
  add_entry "The books"
  download "$VORNA_TEST_TMP/good.db"
  add_entry "After the backup"
  upload "$VORNA_TEST_TMP/good.db"; expect_eq "$STATUS" 200 "the upload"
  cp "$DATA/app.db" "$VORNA_TEST_TMP/before.db"
  hold_books read 120
  confirm "$TOKEN"; expect_eq "$STATUS" 400 "a confirmation while another program has the books open"
  expect_contains "$BODY" "Another program has the books file open (a backup may still be running), so it could not be replaced. Nothing was changed; please try again in a moment." \
    "the reason while another program has the books open"
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed after the refused confirmation"
  [ -z "$(find "$DATA" -maxdepth 1 -name 'app-before-restore-*')" ] || fail "a kept copy after the refused confirmation"
  kill -9 "$HOLDER_PID"
  wait "$HOLDER_PID" 2>/dev/null || true
  confirm "$TOKEN"; expect_eq "$STATUS" 303 "the same confirmation once the other program let go"
  expect_contains "$BODY" "Your books were restored from &#34;good.db&#34;: 8 accounts and 1 entry." "the message"

  rm -rf "$DATA/server-temp"
  echo "not a folder" >"$DATA/server-temp"
  expect_eq "$(http POST "$BASE/backup" "$BODY" "${OWN[@]}")" 400 "a download without a folder for its copy"
  expect_contains "$BODY" "The backup could not be made: the data folder $(win "$DATA") cannot be written (" "the reason"
  expect_contains "$BODY" "Your books are as they were." "the reason"
  rm -f "$DATA/server-temp"

  # One upload and its check at a time: a second one while a slow one
  # arrives is refused at once, and once the slow one is given up the next
  # one is taken.
  cp "$VORNA_TEST_TMP/good.db" "$VORNA_TEST_TMP/padded.db"
  truncate -s 2M "$VORNA_TEST_TMP/padded.db"
  curl -s -o /dev/null --max-time 100 --limit-rate 50k "${OWN[@]}" -F "backup=@$VORNA_TEST_TMP/padded.db" "$BASE/restore" &
  local slow=$!
  STARTED_PIDS+=("$slow")
  for _ in $(seq 1 600); do
    [ -n "$(find "$DATA" -name 'restore-upload-*' -size +0)" ] && break
    sleep 0.1
  done
  [ -n "$(find "$DATA" -name 'restore-upload-*' -size +0)" ] || fail "the slow upload did not begin to arrive within 60 s"
  upload "$VORNA_TEST_TMP/good.db"; expect_eq "$STATUS" 400 "an upload while another arrives"
  expect_contains "$BODY" "Another backup file is being received or checked right now." "the reason"
  kill "$slow"
  wait "$slow" 2>/dev/null || true
  for _ in $(seq 1 300); do
    [ -z "$(find "$DATA" -name 'restore-upload-*')" ] && break
    sleep 0.1
  done
  upload "$VORNA_TEST_TMP/good.db"; expect_eq "$STATUS" 200 "an upload once the slow one was given up"
}

# kill_when <what> <file or line> <request pid>: kills the server hard once
# the moment comes: "line" once server.log holds the line, "size" once a file
# matching the pattern in the data folder (its temporary folder included)
# has bytes, "received" once the client's file has bytes, "end" once the
# request ended; or, where the moment passed unseen, once the request ended.
# Sets MOMENT to "seen" or "passed". Fails when neither came within 60 s.
MOMENT=
kill_when() {
  local what=$1 arg=$2 request=$3 seen=
  for _ in $(seq 1 6000); do
    case $what in
      line) grep -qF -- "$arg" "$DATA/server.log" 2>/dev/null && seen=seen ;;
      size) [ -n "$(find "$DATA" -name "$arg" -size +0 2>/dev/null)" ] && seen=seen ;;
      received) [ -s "$arg" ] && seen=seen ;;
      end) kill -0 "$request" 2>/dev/null || seen=seen ;;
    esac
    [ -n "$seen" ] && break
    kill -0 "$request" 2>/dev/null || { seen=passed; break; }
    sleep 0.01
  done
  [ -n "$seen" ] || fail "neither the moment ($what $arg) nor the end of the request came within 60 s"
  kill -9 "$SERVER_PID" 2>/dev/null || true
  { wait "$SERVER_PID" || true; } 2>/dev/null
  MOMENT=$seen
}

# Hard kills at the moments of a restore: during the copy of the backup's
# rows, its check, the kept copy (as it is written, and once a file has its
# name), the rename over app.db, the reopen; and of a download: while its
# copy is made, while it is sent, right after it was sent. After each, a
# restart: app.db is the books before or after, whole (integrity ok, totals
# equal a recount in plain SQL); the entry acknowledged after the backup
# lies in app.db or in a kept copy that is the books before byte for byte;
# no other file promises a copy; a download that its client took whole is
# the books with that entry; the temporary folder is cleared; the server
# answers. VORNA_CRASH_ROUNDS (default 1) repeats every moment.
case_restore_survives_a_hard_kill() {
  start
  # Books large enough that each step takes a moment.
  run_node "$VORNA_TEST_TMP/fill.out" "$VORNA_TEST_TMP/fill.err" "$(win "$HELPERS_DIR/fill_books.js")" \
    "$(win "$DATA/app.db")" 100000 100 || fail "fill_books.js: $(errors_of "$VORNA_TEST_TMP/fill.err")"
  download "$VORNA_TEST_TMP/backup.db"
  add_entry "After the backup"
  stop_server
  cp "$DATA/app.db" "$VORNA_TEST_TMP/before.db"
  local got="$VORNA_TEST_TMP/downloaded.db"
  local -a moments=(
    # where | how the moment is found | its file or log line
    "copy of the rows|size|restore-fresh-*.db"
    "check|line|restore: checking the rows of"
    "kept copy|line|restore: keeping a copy of the books as"
    "kept copy's name|size|app-before-restore-*.db"
    "rename|line|restore: putting the restored books in place"
    "reopen|line|restore: the restored books are open"
    "download's copy|size|download-*.db"
    "download's sending|received|$got"
    "download's end|end|"
  )
  local rounds=${VORNA_CRASH_ROUNDS:-1} round m where how arg state kept after request reached
  for round in $(seq 1 "$rounds"); do
    for m in "${moments[@]}"; do
      IFS='|' read -r where how arg <<<"$m"
      rm -rf "$DATA" "$got"
      mkdir -p "$DATA"
      cp "$VORNA_TEST_TMP/before.db" "$DATA/app.db"
      start
      case $where in
        "copy of the rows"|check)
          curl -s -o /dev/null --max-time 60 "${OWN[@]}" -F "backup=@$VORNA_TEST_TMP/backup.db" "$BASE/restore" & ;;
        download*)
          # Sent slowly enough that the kill finds it on its way.
          curl -sf -o "$got" --max-time 60 --limit-rate 4M "${OWN[@]}" -X POST "$BASE/backup" \
            >/dev/null 2>&1 && touch "$got.whole" & ;;
        *)
          upload "$VORNA_TEST_TMP/backup.db"; expect_eq "$STATUS" 200 "the upload (round $round, $where)"
          curl -s -o /dev/null --max-time 60 "${OWN[@]}" -d "token=$TOKEN" "$BASE/restore/confirm" & ;;
      esac
      request=$!
      STARTED_PIDS+=("$request")
      kill_when "$how" "$arg" "$request"
      { wait "$request" || true; } 2>/dev/null
      # How far the download had come: its copy left in the temporary
      # folder, and the bytes its client had.
      reached=
      case $where in
        download*)
          reached=$(find "$DATA/server-temp" -name 'download-*.db' -printf '%s' 2>/dev/null | head -c 20)
          reached=", copy ${reached:-gone}, sent $(stat -c %s "$got" 2>/dev/null || echo 0) of $(stat -c %s "$DATA/app.db") bytes" ;;
      esac
      stop_server
      start
      expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the server after a kill at the $where (round $round)"
      stop_server
      run_node "$VORNA_TEST_TMP/s.out" "$VORNA_TEST_TMP/s.err" "$(win "$HELPERS_DIR/books_state.js")" \
        "$(win "$DATA/app.db")" "After the backup" || fail "books_state.js: $(errors_of "$VORNA_TEST_TMP/s.err")"
      state=$(cat "$VORNA_TEST_TMP/s.out")
      grep -qx 'integrity ok' <<<"$state" || fail "app.db after a kill at the $where (round $round): $state"
      run_node "$VORNA_TEST_TMP/t.out" "$VORNA_TEST_TMP/t.err" "$(win "$HELPERS_DIR/check_totals.js")" "$(win "$DATA/app.db")" ||
        fail "check_totals.js: $(errors_of "$VORNA_TEST_TMP/t.err")"
      grep -qx 'totals match' "$VORNA_TEST_TMP/t.out" || fail "the totals after a kill at the $where: $(grep mismatch "$VORNA_TEST_TMP/t.out")"
      # Every file that promises a copy of the books is one, whole.
      for kept in "$DATA"/app-before-restore-*; do
        [ -e "$kept" ] || continue
        cmp -s "$kept" "$VORNA_TEST_TMP/before.db" || fail "$(basename "$kept") after a kill at the $where is not the books before"
      done
      [ -z "$(find "$DATA" -maxdepth 1 -name 'vorna-accounting-*')" ] || fail "a file named as a backup in the data folder after a kill at the $where"
      if grep -qx 'holds After the backup: yes' <<<"$state"; then
        cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "app.db after a kill at the $where holds the books before, changed"
        after=before
      else
        grep -qx 'entries 100000' <<<"$state" || fail "app.db after a kill at the $where is neither the books before nor after: $state"
        [ -n "$(find "$DATA" -maxdepth 1 -name 'app-before-restore-*')" ] ||
          fail "the books were restored in a kill at the $where, but no copy keeps the entry acknowledged before"
        after=after
      fi
      case $where in
        download*) [ "$after" = before ] || fail "a download changed the books (a kill at the $where)" ;;
      esac
      # A download that its client took whole (all the bytes its answer
      # promised) is the books as they were, with the entry acknowledged.
      if [ -e "$got.whole" ]; then
        run_node "$VORNA_TEST_TMP/s.out" "$VORNA_TEST_TMP/s.err" "$(win "$HELPERS_DIR/books_state.js")" \
          "$(win "$got")" "After the backup" || fail "books_state.js: $(errors_of "$VORNA_TEST_TMP/s.err")"
        grep -qx 'integrity ok' "$VORNA_TEST_TMP/s.out" && grep -qx 'holds After the backup: yes' "$VORNA_TEST_TMP/s.out" ||
          fail "the download taken whole before a kill at the $where: $(cat "$VORNA_TEST_TMP/s.out")"
      fi
      [ -z "$(find "$DATA/server-temp" -mindepth 1 2>/dev/null)" ] || fail "files left in server-temp after a kill at the $where"
      echo "round $round, kill at the $where (moment $MOMENT$reached$([ -e "$got.whole" ] && echo ', taken whole')): app.db holds the books $after"
      rm -f "$got.whole"
    done
  done
}

# Another client writes entries all the while: every write it was told was
# made lies in the books kept before the restore or in the restored ones,
# never in both and never lost, and both pass the integrity check.
case_restore_while_another_client_writes() {
  start
  add_entry "In the backup"
  download "$VORNA_TEST_TMP/backup.db"
  node "$HELPERS_DIR/writer.js" "$PORT" "$VORNA_TEST_TMP/stop-writing" "$VORNA_TEST_TMP/writes" &
  local writer=$!
  STARTED_PIDS+=("$writer")
  sleep 1
  upload "$VORNA_TEST_TMP/backup.db"; expect_eq "$STATUS" 200 "the upload while another client writes"
  sleep 0.5
  confirm "$TOKEN"; expect_eq "$STATUS" 303 "the confirmation while another client writes"
  local kept
  kept=$(grep -o 'kept as app-before-restore-[0-9]*-[0-9]*\.db' "$BODY" | sed 's/^kept as //')
  [ -n "$kept" ] || fail "the page names no kept copy"
  sleep 1
  touch "$VORNA_TEST_TMP/stop-writing"
  for _ in $(seq 1 300); do kill -0 "$writer" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$writer" 2>/dev/null && fail "the writer did not end within 30 s of being told to"
  [ -s "$VORNA_TEST_TMP/writes" ] || fail "the writer wrote nothing"
  grep -qv -e ' 201$' -e ' 503$' "$VORNA_TEST_TMP/writes" &&
    fail "answers other than 201 and 503: $(grep -v -e ' 201$' -e ' 503$' "$VORNA_TEST_TMP/writes" | head -n 5)"
  local before after
  before="$(inspect "$DATA/$kept")"
  after="$(inspect "$DATA/app.db")"
  grep -qx 'integrity ok' <<<"$before" || fail "the kept copy: $(head -n 3 <<<"$before")"
  grep -qx 'integrity ok' <<<"$after" || fail "the restored books: $(head -n 3 <<<"$after")"
  grep -q '|W[0-9]*|' <<<"$before" || fail "no write landed before the restore"
  grep -q '|W[0-9]*|' <<<"$after" || fail "no write landed after the restore"
  local n status in_before in_after
  while read -r n status; do
    in_before=$(grep -c "|W$n|" <<<"$before" || true)
    in_after=$(grep -c "|W$n|" <<<"$after" || true)
    if [ "$status" = 201 ]; then
      [ $((in_before + in_after)) = 1 ] || fail "the write W$n (201) lies $in_before times before, $in_after times after"
    else
      [ $((in_before + in_after)) = 0 ] || fail "the refused write W$n landed"
    fi
  done <"$VORNA_TEST_TMP/writes"
  # What the restore put in place comes first in the restored books.
  expect_eq "$(grep -m 1 '^entry' <<<"$after")" "entry 2024-05-01|In the backup|Cash|Sales|300" "the restored books"
}

# Damaged books at the start: the server does not stop but serves the
# recovery page, keeps an exact copy of the damaged file and names it, and a
# backup restored there brings the books back. Damage an open alone does not
# see (a page deep inside the journal) counts too.
case_recovery_for_damaged_books() {
  start
  add_entry "Backed up"
  download "$VORNA_TEST_TMP/backup.db"
  # Books large enough that their journal spans many pages.
  run_node "$VORNA_TEST_TMP/fill.out" "$VORNA_TEST_TMP/fill.err" "$(win "$HELPERS_DIR/fill_books.js")" \
    "$(win "$DATA/app.db")" 3000 100 || fail "fill_books.js: $(errors_of "$VORNA_TEST_TMP/fill.err")"
  stop_server
  cp "$DATA/app.db" "$VORNA_TEST_TMP/sound.db"
  local size
  size=$(stat -c %s "$DATA/app.db")
  [ "$size" -gt 65536 ] || fail "the filled books are only $size bytes"

  local -a kinds=(
    # kind | what SQLite says
    "not-books|file is not a database"
    "first-page|database disk image is malformed"
    "deep-page|database disk image is malformed"
  )
  local k kind why copy
  for k in "${kinds[@]}"; do
    kind=${k%%|*}; why=${k#*|}
    rm -f "$DATA"/app-damaged-*
    cp "$VORNA_TEST_TMP/sound.db" "$DATA/app.db"
    case $kind in
      not-books) { head -c 4096 /dev/zero | tr '\0' 'x'; echo " no books"; } >"$DATA/app.db" ;;
      first-page) head -c 3000 /dev/zero | tr '\0' '\377' | dd of="$DATA/app.db" bs=1 seek=100 conv=notrunc status=none ;;
      # The twelfth page of 4 KiB, inside the journal's table.
      deep-page) head -c 4096 /dev/zero | tr '\0' '\125' | dd of="$DATA/app.db" bs=4096 seek=11 conv=notrunc status=none ;;
    esac
    cp "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db"
    start
    wait_damage_logged "$kind"
    expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the recovery page ($kind)"
    expect_contains "$BODY" '<h2>Your books file is damaged</h2>' "the recovery page ($kind)"
    expect_contains "$BODY" "($why" "the recovery page ($kind)"
    copy=$(grep -o 'kept as <b>app-damaged-[0-9]*-[0-9]*\.db</b>' "$BODY" | sed 's/^kept as <b>//; s/<\/b>$//')
    [ -n "$copy" ] || fail "the recovery page names no copy ($kind): $(grep -o 'A copy[^.]*' "$BODY")"
    cmp -s "$DATA/$copy" "$VORNA_TEST_TMP/damaged.db" || fail "the kept copy $copy is not the damaged file ($kind)"
    expect_contains "$BODY" 'Restore from a backup file…' "the recovery page's button ($kind)"
    grep -q '<table id="balances">' "$BODY" && fail "the recovery page shows books ($kind)"
    expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 503 "the entries of damaged books ($kind)"
    expect_eq "$(http POST "$BASE/entries" "$BODY" "${OWN[@]}" -d date=2024-05-01 -d description=x -d debit=1 -d credit=6 \
      -d amount=1)" 503 "an entry into damaged books ($kind)"
    expect_eq "$(errors_of "$DATA/server-errors.log" | tail -n 1)" \
      "the books file $(win "$DATA/app.db") is damaged ($why). A copy of it is kept as $copy. The program's recovery page offers \"Restore from a backup file…\": open the program and restore your newest backup from your Documents folder, in \"VORNA Accounting Backups\"." \
      "the last error line ($kind)"
    cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/damaged.db" || fail "the damaged books were changed ($kind)"
    stop_server
  done

  # A second start on the same damaged file keeps no second copy.
  start
  wait_damage_logged "again"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the recovery page again"
  expect_files app.db "$copy"
  # A journal of other books left beside app.db must not be rolled into the
  # restored books.
  run_node "$VORNA_TEST_TMP/j.out" "$VORNA_TEST_TMP/j.err" "$(win "$HELPERS_DIR/stale_journal.js")" \
    "$(win "$DATA/app.db-journal")" || fail "stale_journal.js: $(errors_of "$VORNA_TEST_TMP/j.err")"
  [ -s "$DATA/app.db-journal" ] || fail "no stale journal was made"
  # A file whose rows are damaged is refused for a restore here too, and
  # the good backup is taken.
  cp "$VORNA_TEST_TMP/sound.db" "$VORNA_TEST_TMP/damaged-rows.db"
  head -c 3000 /dev/zero | tr '\0' '\377' | dd of="$VORNA_TEST_TMP/damaged-rows.db" bs=1 seek=100 conv=notrunc status=none
  upload "$VORNA_TEST_TMP/damaged-rows.db"; expect_eq "$STATUS" 400 "a damaged file on the recovery page"
  expect_contains "$BODY" '<h2>Your books file is damaged</h2>' "the recovery page with the refusal"
  upload "$VORNA_TEST_TMP/backup.db" "$DOWNLOAD_NAME"; expect_eq "$STATUS" 200 "the backup on the recovery page"
  expect_contains "$BODY" "the copy of it kept as $copy stays in the data folder." "the confirm page"
  confirm "$TOKEN"; expect_eq "$STATUS" 303 "the restore from the recovery page"
  expect_contains "$BODY" "Your books were restored from &#34;$DOWNLOAD_NAME&#34;: 8 accounts and 1 entry. The damaged books file is kept as $copy" \
    "the message"
  expect_contains "$BODY" '<table id="balances">' "the books after the restore"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries after the restore"
  expect_eq "$(jq -r '[.entries[].description] | join(",")' "$BODY")" "Backed up" "the entries after the restore"
  cmp -s "$DATA/$copy" "$VORNA_TEST_TMP/damaged.db" || fail "the kept copy changed in the restore"
  expect_files app.db "$copy"
  grep -qx 'integrity ok' <<<"$(inspect "$DATA/app.db")" || fail "the restored books: $(inspect "$DATA/app.db" | head -n 3)"
}

# A data folder on a disk that fills: with no room for the received file,
# and then with room for it but not for the copy of the books, each restore
# is refused with its reason, the books stay byte for byte as they were and
# nothing half-written is left; with room again the restore goes through.
case_restore_on_a_full_disk() {
  mkdir -p "$DATA"
  if ! mount -t tmpfs -o size=4m tmpfs "$DATA" 2>/dev/null; then
    echo "SKIP: no small file system can be mounted here"
    exit 77
  fi
  extra_cleanup() { umount -l "$DATA" 2>/dev/null || true; }
  start
  run_node "$VORNA_TEST_TMP/fill.out" "$VORNA_TEST_TMP/fill.err" "$(win "$HELPERS_DIR/fill_books.js")" \
    "$(win "$DATA/app.db")" 10000 100 || fail "fill_books.js: $(errors_of "$VORNA_TEST_TMP/fill.err")"
  download "$VORNA_TEST_TMP/backup.db"
  cp "$DATA/app.db" "$VORNA_TEST_TMP/before.db"
  local books
  books=$(stat -c %s "$DATA/app.db")

  dd if=/dev/zero of="$DATA/filler" bs=4k status=none 2>/dev/null || true
  upload "$VORNA_TEST_TMP/backup.db"; expect_eq "$STATUS" 400 "an upload onto a full disk"
  expect_contains "$BODY" "The file could not be received into $(win "$DATA")" "the reason on a full disk"
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed after an upload onto a full disk"
  expect_files app.db filler

  # Room for the received file, but not for the fresh books its rows are
  # copied into: refused, and nothing of either is left.
  rm "$DATA/filler"
  local free backup_size
  backup_size=$(stat -c %s "$VORNA_TEST_TMP/backup.db")
  free=$(df -B1 --output=avail "$DATA" | tail -n 1 | tr -d ' ')
  head -c $((free - backup_size - books / 2)) /dev/zero >"$DATA/filler"
  upload "$VORNA_TEST_TMP/backup.db"; expect_eq "$STATUS" 400 "an upload with room for the file alone"
  expect_contains "$BODY" "its rows are copied into fresh books beside your books before anything is replaced, and the disk is full" \
    "the reason without room for the fresh books"
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed after an upload without room for fresh books"
  expect_files app.db filler

  # Room for the upload and its fresh books; then, before the confirmation,
  # less room than the copy of the books takes.
  rm "$DATA/filler"
  upload "$VORNA_TEST_TMP/backup.db"; expect_eq "$STATUS" 200 "an upload with room for it"
  free=$(df -B1 --output=avail "$DATA" | tail -n 1 | tr -d ' ')
  head -c $((free - books / 2)) /dev/zero >"$DATA/filler"
  confirm "$TOKEN"; expect_eq "$STATUS" 400 "a restore with no room for the copy of the books"
  expect_contains "$BODY" "Your books could not be copied before the restore" "the reason without room for the copy"
  expect_contains "$BODY" "Nothing was changed." "the reason without room for the copy"
  cmp -s "$DATA/app.db" "$VORNA_TEST_TMP/before.db" || fail "the books changed after a restore without room"
  expect_files app.db filler
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the books after the refused restore"

  rm "$DATA/filler"
  add_entry "After the refusals"
  upload "$VORNA_TEST_TMP/backup.db"; expect_eq "$STATUS" 200 "an upload with room again"
  confirm "$TOKEN"; expect_eq "$STATUS" 303 "a restore with room again"
  expect_contains "$BODY" "10,000 entries" "the message after the restore"
}

# Damaged books on a disk too full for a copy of them: the server stops, as
# for any other failure at the start, and its last line gives both causes and
# the steps by hand.
case_damaged_books_without_room_for_a_copy() {
  if ! mkdir -p "$VORNA_TEST_TMP/disk" || ! mount -t tmpfs -o size=256k tmpfs "$VORNA_TEST_TMP/disk" 2>/dev/null; then
    echo "SKIP: no small file system can be mounted here"
    exit 77
  fi
  extra_cleanup() { umount -l "$VORNA_TEST_TMP/disk" 2>/dev/null || true; }
  local data="$VORNA_TEST_TMP/disk/data"
  mkdir -p "$data"
  { head -c 150000 /dev/zero | tr '\0' 'x'; } >"$data/app.db"
  cp "$data/app.db" "$VORNA_TEST_TMP/damaged.db"
  DATA_DIR="$(win "$data")" HOST=127.0.0.1 PORT="$PORT" \
    timeout 90 wine "$VORNA_TEST_NODE" "$(win "$APP/run.js")" >"$VORNA_TEST_TMP/out" 2>"$VORNA_TEST_TMP/err" </dev/null &&
    fail "the server ran without room for a copy of the damaged books"
  expect_eq "$(errors_of "$VORNA_TEST_TMP/err" | tail -n 1)" \
    "The books server stopped: the books file $(win "$data/app.db") is damaged (file is not a database; no copy of it could be kept in $(win "$data"): the disk is full). Your backups are in your Documents folder, in \"VORNA Accounting Backups\": move the damaged file and any app.db-journal away and put a copy of the newest backup in its place, named app.db." \
    "the last line"
  cmp -s "$data/app.db" "$VORNA_TEST_TMP/damaged.db" || fail "the damaged books were changed"
  # The server's temporary folder counts by what it holds, as in expect_files.
  expect_eq "$(cd "$data" && { ls -A | grep -v '^server-temp$'; [ -d server-temp ] && find server-temp -mindepth 1; })" app.db \
    "the files left on the full disk"
}

# In a real browser (Debian's chromium, headless): download a backup from
# the page, add an entry with the page's form, restore the downloaded file
# with the restore form and its confirm page; the entry is gone and the page
# names the kept copy.
case_restore_in_a_browser() {
  command -v chromium >/dev/null || fail "chromium is not installed (scripts/setup.sh installs it)"
  start
  add_entry "Before the download"
  mkdir -p "$VORNA_TEST_TMP/downloads"
  cp "$DATA/app.db" "$VORNA_TEST_TMP/at-download.db"
  node "$HELPERS_DIR/browser_restore.js" "http://localhost:$PORT/" "$VORNA_TEST_TMP/downloads" \
    "$VORNA_TEST_TMP/profile" >"$VORNA_TEST_TMP/browser.out" 2>&1 ||
    fail "in the browser: $(tail -n 20 "$VORNA_TEST_TMP/browser.out")"
  cat "$VORNA_TEST_TMP/browser.out"
  local downloaded kept
  downloaded=$(sed -n 's/^downloaded //p' "$VORNA_TEST_TMP/browser.out")
  kept=$(sed -n 's/^kept //p' "$VORNA_TEST_TMP/browser.out")
  [[ "$downloaded" =~ ^vorna-accounting-[0-9]{8}-[0-9]{6}\.db$ ]] || fail "the downloaded file's name: $downloaded"
  expect_eq "$(entries_of "$VORNA_TEST_TMP/downloads/$downloaded")" "Before the download" "the downloaded file"
  [ -f "$DATA/$kept" ] || fail "no kept copy $kept in the data folder"
  grep -q "|Added in the browser|" <<<"$(inspect "$DATA/$kept")" || fail "the kept copy lacks the entry made in the browser"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries"
  expect_eq "$(jq -r '[.entries[].description] | join(",")' "$BODY")" "Before the download" "the entries after the restore"
}

run_case "$@"
