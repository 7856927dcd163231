#!/usr/bin/env bash
# The installation's server (run.js) and backup script (backup.js), run by the
# real node.exe under Wine as the launcher runs them.
#
#   server_test.sh <case>
#   VORNA_TEST_NODE, VORNA_TEST_TMP (see wine_node.sh), VORNA_TEST_APP (the
#   server-app folder), VORNA_TEST_PORT (a port no other test uses)
source "$(dirname "${BASH_SOURCE[0]}")/wine_node.sh"

APP="$VORNA_TEST_APP"
PORT="${VORNA_TEST_PORT:-3191}"
BASE="http://127.0.0.1:$PORT"
DATA="$VORNA_TEST_TMP/data"
BODY="$VORNA_TEST_TMP/body"

post_json() { http POST "$BASE$1" "$BODY" -H 'Content-Type: application/json' --data-binary "$2"; }

start() {
  start_server "$APP" "$DATA" "$PORT"
  wait_port "$PORT" "$DATA"
}

case_serves_page_and_api() {
  start
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "GET /"
  expect_contains "$BODY" '<form method="post" action="/entries">' "the entry form"
  expect_contains "$BODY" '<table id="balances">' "the balances"
  expect_eq "$(http GET "$BASE/api/balances" "$BODY")" 200 "GET /api/balances"
  expect_eq "$(jq -r '[.accounts[].name] | index("Cash") != null' "$BODY")" true "Cash among the accounts"
  expect_eq "$(jq -r '.totalDebitsCents' "$BODY")" 0 "no debits in new books"
  expect_eq "$(http GET "$BASE/nothing-here" "$BODY")" 404 "an unknown page"
  expect_eq "$(http DELETE "$BASE/api/entries" "$BODY")" 405 "a method the path does not take"
  # A page served under a foreign host name (DNS rebinding) gets nothing.
  expect_eq "$(http GET "$BASE/api/balances" "$BODY" -H 'Host: evil.example:'"$PORT")" 421 "a foreign Host"
  expect_contains "$DATA/server.log" "listening on http://127.0.0.1:$PORT" "the start line in server.log"
}

case_entries_land_in_books() {
  start
  expect_eq "$(post_json /api/entries \
    '{"date":"2024-03-01","description":"Opening cash","debit":"Cash","credit":"Owner'"'"'s equity","amount":"1250.40"}')" \
    201 "POST /api/entries"
  expect_eq "$(jq -r '.entry.amountCents' "$BODY")" 125040 "the entry's amount"
  # The page's own form, with the origin a browser sends.
  local cash supplies
  http GET "$BASE/api/accounts" "$BODY" >/dev/null
  cash=$(jq -r '.accounts[] | select(.name == "Cash") | .id' "$BODY")
  supplies=$(jq -r '.accounts[] | select(.name == "Supplies") | .id' "$BODY")
  expect_eq "$(http POST "$BASE/entries" "$BODY" -H "Origin: http://localhost:$PORT" \
    --data-urlencode date=2024-03-02 --data-urlencode 'description=Paper & ink <b>' \
    -d debit="$supplies" -d credit="$cash" -d amount=12,5)" 303 "the entry form"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page after the entry"
  expect_contains "$BODY" 'Paper &#38; ink &#60;b&#62;' "the entry, escaped, in the journal"
  expect_eq "$(http GET "$BASE/api/balances" "$BODY")" 200 "GET /api/balances"
  expect_eq "$(jq -r '.accounts[] | select(.name == "Cash") | .balanceCents' "$BODY")" 123790 "Cash"
  expect_eq "$(jq -r '.accounts[] | select(.name == "Supplies") | .balanceCents' "$BODY")" 1250 "Supplies"
  expect_eq "$(jq -r '.accounts[] | select(.name == "Owner'"'"'s equity") | .balanceCents' "$BODY")" 125040 "Equity"
  expect_eq "$(jq -r '.totalDebitsCents == .totalCreditsCents' "$BODY")" true "debits equal credits"

  # When backup.js fails the launcher copies app.db as a plain file, while the
  # server runs: that one file must already hold every answered entry.
  cp "$DATA/app.db" "$VORNA_TEST_TMP/plain-copy.db"
  local seen
  seen="$(inspect "$VORNA_TEST_TMP/plain-copy.db")"
  grep -qx 'entries 2' <<<"$seen" || fail "a plain copy of app.db: $seen"

  # Ended without notice, as the launcher ends it: every answered entry is in app.db.
  stop_server
  seen="$(inspect "$DATA/app.db")"
  grep -qx 'integrity ok' <<<"$seen" || fail "app.db after a kill: $seen"
  grep -qx "entry 2024-03-01|Opening cash|Cash|Owner's equity|125040" <<<"$seen" || fail "first entry: $seen"
  grep -qx 'entry 2024-03-02|Paper & ink <b>|Supplies|Cash|1250' <<<"$seen" || fail "second entry: $seen"

  start
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "GET /api/entries after a restart"
  expect_eq "$(jq -r '.entries | length' "$BODY")" 2 "entries after a restart"
}

# Each bad request is refused with its status, and the books stay empty.
case_rejects_bad_input() {
  start
  local json='Content-Type: application/json'
  local -a cases=(
    # status | body | extra curl option
    "400|{\"date\":\"2024-03-01\",\"description\":\"x\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"abc\"}"
    "400|{\"date\":\"2024-03-01\",\"description\":\"x\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"0\"}"
    "400|{\"date\":\"2024-03-01\",\"description\":\"x\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"-5\"}"
    "400|{\"date\":\"2024-03-01\",\"description\":\"x\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"1.234\"}"
    "400|{\"date\":\"2024-03-01\",\"description\":\"x\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":1e21}"
    "400|{\"date\":\"2024-02-30\",\"description\":\"x\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"5\"}"
    "400|{\"date\":\"01.03.2024\",\"description\":\"x\",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"5\"}"
    "400|{\"date\":\"2024-03-01\",\"description\":\"  \",\"debit\":\"Cash\",\"credit\":\"Sales\",\"amount\":\"5\"}"
    "400|{\"date\":\"2024-03-01\",\"description\":\"x\",\"debit\":\"Cash\",\"credit\":\"Cash\",\"amount\":\"5\"}"
    "400|{\"date\":\"2024-03-01\",\"description\":\"x\",\"debit\":\"Nowhere\",\"credit\":\"Sales\",\"amount\":\"5\"}"
    "400|{\"date\":\"2024-03-01\",\"description\":\"x\",\"debit\":\"99\",\"credit\":\"Sales\",\"amount\":\"5\"}"
    "400|{\"date\":\"2024-03-01\",\"description\":"
    "400|[1, 2]"
  )
  local c status body
  for c in "${cases[@]}"; do
    status=${c%%|*}
    body=${c#*|}
    expect_eq "$(post_json /api/entries "$body")" "$status" "POST /api/entries $body"
    jq -e '.error | length > 0' "$BODY" >/dev/null || fail "no error text for $body"
  done
  local good='{"date":"2024-03-01","description":"x","debit":"Cash","credit":"Sales","amount":"5"}'
  expect_eq "$(http POST "$BASE/api/entries" "$BODY" -H 'Content-Type: text/plain' --data-binary "$good")" 415 \
    "a JSON body sent as text/plain"
  expect_eq "$(http POST "$BASE/api/entries" "$BODY" -H "$json" -H 'Origin: http://evil.example' --data-binary "$good")" \
    403 "a post from another web site"
  expect_eq "$(http POST "$BASE/entries" "$BODY" -H 'Origin: http://evil.example' -d date=2024-03-01 \
    -d description=x -d debit=1 -d credit=2 -d amount=5)" 403 "a form from another web site"
  head -c 70000 /dev/zero | tr '\0' 'a' >"$VORNA_TEST_TMP/big"
  expect_eq "$(http POST "$BASE/api/entries" "$BODY" -H "$json" --data-binary "@$VORNA_TEST_TMP/big")" 413 "a huge body"
  # The form shows the problem and keeps what was typed.
  expect_eq "$(http POST "$BASE/entries" "$BODY" -d date=2024-03-01 --data-urlencode 'description=Kept text' \
    -d debit=1 -d credit=2 -d amount=abc)" 400 "a form with a bad amount"
  expect_contains "$BODY" 'role="alert">Enter the amount' "the form's message"
  expect_contains "$BODY" 'value="Kept text"' "the typed description"
  expect_eq "$(post_json /api/accounts '{"name":"2024","kind":"asset"}')" 400 "an account named by digits only"
  expect_eq "$(post_json /api/accounts '{"name":"cash","kind":"asset"}')" 400 "an account name that exists"
  expect_eq "$(post_json /api/accounts '{"name":"Petty cash","kind":"treasure"}')" 400 "an unknown account type"

  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "GET /api/entries"
  expect_eq "$(jq -r '.entries | length' "$BODY")" 0 "entries after refused requests"
  # Text that looks like SQL is kept as text.
  local sql="x'); DROP TABLE entries; --"
  expect_eq "$(post_json /api/entries "$(jq -c --arg d "$sql" '.description = $d' <<<"$good")")" 201 \
    "a good entry after them"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "GET /api/entries"
  expect_eq "$(jq -r '.entries[0].description' "$BODY")" "$sql" "the description"
}

case_reports_port_in_use() {
  start
  local first=$SERVER_PID
  start_server "$APP" "$VORNA_TEST_TMP/second" "$PORT"
  for _ in $(seq 1 300); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$SERVER_PID" 2>/dev/null && fail "a second server on a used port keeps running"
  wait "$SERVER_PID" && fail "a second server on a used port ended with status 0"
  expect_eq "$(errors_of "$VORNA_TEST_TMP/second/server-errors.log" | tail -n 1)" \
    "The books server stopped: cannot listen on [::1]:$PORT: another program already uses that port" \
    "the last line of server-errors.log"
  kill -0 "$first" || fail "the first server ended"

  # A port Windows keeps for itself: listening is denied (EACCES). Wine as
  # root may listen anywhere, so the server's listening code runs under the
  # Linux Node.js as a user that may not take a port below 1024.
  local low=999
  if [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 0)" -le "$low" ]; then
    echo "every user may listen on port $low here: EACCES was not tried"
    return 0
  fi
  local copy; copy="$(mktemp -d)"
  cp -r "$APP/lib" "$HELPERS_DIR/listen_check.js" "$copy/"
  chmod -R a+rX "$copy"
  setpriv --reuid=65534 --regid=65534 --clear-groups node "$copy/listen_check.js" "$copy" "$low" 127.0.0.1 \
    >"$VORNA_TEST_TMP/listen.out" 2>&1 && fail "listened on a denied port: $(cat "$VORNA_TEST_TMP/listen.out")"
  rm -rf "$copy"
  expect_eq "$(cat "$VORNA_TEST_TMP/listen.out")" \
    "cannot listen on [::1]:$low: Windows does not let this program use port $low (EACCES): it is reserved for Windows or held by another program. The command netsh interface ipv4 show excludedportrange protocol=tcp lists the reserved ports; restarting Windows often frees the port." \
    "a denied port"
}

# mount_tmpfs <folder> <options>: a file system of its own at the folder,
# unmounted when the test ends; false where mounting is not allowed.
MOUNTS=()
mount_tmpfs() {
  mkdir -p "$1"
  mount -t tmpfs -o "$2" tmpfs "$1" 2>/dev/null || return 1
  MOUNTS+=("$1")
}
UNLOCK=
extra_cleanup() {
  local m
  [ -n "$UNLOCK" ] && chattr -i "$UNLOCK" 2>/dev/null
  for m in "${MOUNTS[@]}"; do umount -l "$m" 2>/dev/null || true; done
}

# expect_start_failure <data folder> <last line>: the server, started on the
# data folder with its logs elsewhere, ends at once with that last line.
expect_start_failure() {
  local data=$1 logs="$VORNA_TEST_TMP/logs"
  mkdir -p "$logs"
  DATA_DIR="$(win "$data")" HOST=127.0.0.1 PORT="$PORT" \
    timeout 90 wine "$VORNA_TEST_NODE" "$(win "$APP/run.js")" >"$logs/out" 2>"$logs/err" </dev/null &&
    fail "the server ran on $data"
  expect_eq "$(errors_of "$logs/err" | tail -n 1)" "The books server stopped: $2" "the last error line for $data"
}

# The last error line, which the launcher shows, says what is wrong with the
# data folder and what to do.
case_reports_unusable_data_folder() {
  echo "not a folder" >"$VORNA_TEST_TMP/blocked"
  local blocked; blocked="$(win "$VORNA_TEST_TMP/blocked")"
  local advice="Make sure it is a folder, that it is not read-only and that your Windows account may change files in it, then start the program again."
  expect_start_failure "$VORNA_TEST_TMP/blocked" \
    "the data folder $blocked cannot be written (EEXIST: file already exists, mkdir '$blocked'). $advice"
  # As root, permissions do not stop a writer: a read-only file system does.
  if mount_tmpfs "$VORNA_TEST_TMP/read-only" ro,size=1m; then
    expect_start_failure "$VORNA_TEST_TMP/read-only" \
      "the data folder $(win "$VORNA_TEST_TMP/read-only") cannot be written (unable to open database file). $advice"
  else
    echo "no read-only file system can be mounted here: only the file in the folder's place was tried"
  fi
}

# A folder where the books belong and a full disk: the last line names the
# cause and the next step. (Books that SQLite cannot read open onto the
# recovery page: restore_test.sh.)
case_reports_unusable_books() {
  local damaged="$VORNA_TEST_TMP/damaged"
  # A folder where the books belong: the line names it, not the data folder.
  mkdir -p "$damaged/folder/app.db"
  expect_start_failure "$damaged/folder" "the books file $(win "$damaged/folder/app.db") is a folder. Move it away or rename it, then start the program again: new books are made in its place, or put a copy of your newest backup there, named app.db."
  # New books on a disk with no room left.
  if mount_tmpfs "$VORNA_TEST_TMP/disk" size=256k; then
    mkdir "$VORNA_TEST_TMP/disk/data"
    dd if=/dev/zero of="$VORNA_TEST_TMP/disk/filler" bs=4k status=none 2>/dev/null || true
    expect_start_failure "$VORNA_TEST_TMP/disk/data" \
      "the disk that holds $(win "$VORNA_TEST_TMP/disk/data") is full (database or disk is full). Free some space on it, then start the program again."
  else
    echo "no small file system can be mounted here: the full disk was not tried"
  fi
}

# Output that cannot be written (a full device for both logs) ends nothing:
# the server starts, reads and writes as ever, and only the lines are lost.
case_logs_on_a_full_disk() {
  [ -w /dev/full ] || { echo "SKIP: this machine has no /dev/full"; exit 77; }
  mkdir -p "$DATA"
  HOST=127.0.0.1 PORT="$PORT" DATA_DIR="$(win "$DATA")" \
    wine "$VORNA_TEST_NODE" "$(win "$APP/run.js")" >/dev/full 2>/dev/full </dev/null &
  SERVER_PID=$!
  STARTED_PIDS+=("$SERVER_PID")
  wait_port "$PORT" "$DATA"
  expect_eq "$(post_json /api/accounts '{"name":"Petty cash","kind":"asset"}')" 201 "a write"
  expect_eq "$(post_json /api/entries \
    '{"date":"2024-03-01","description":"x","debit":"Petty cash","credit":"Sales","amount":"5"}')" 201 "an entry"
  # A client that goes away in the middle of its answer.
  curl -s -o /dev/null --max-time 0.05 "$BASE/api/balances" || true
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "a read"
  expect_eq "$(jq -r '.entries | length' "$BODY")" 1 "entries"
  kill -0 "$SERVER_PID" || fail "the server ended"
}

# Books that this server must not or cannot change: it does not start, and
# says why. Books of a newer version are left exactly as they were.
case_refuses_books_it_cannot_change() {
  start
  expect_eq "$(post_json /api/entries \
    '{"date":"2024-04-01","description":"Kept","debit":"Bank","credit":"Sales","amount":"10"}')" 201 "an entry"
  stop_server
  local books="$VORNA_TEST_TMP/books"
  mkdir -p "$books/newer"
  cp "$DATA/app.db" "$books/newer/app.db"
  run_node "$VORNA_TEST_TMP/v.out" "$VORNA_TEST_TMP/v.err" "$(win "$HELPERS_DIR/set_version.js")" \
    "$(win "$books/newer/app.db")" 7 || fail "set_version.js: $(errors_of "$VORNA_TEST_TMP/v.err")"
  local before; before=$(sha256sum <"$books/newer/app.db")
  expect_start_failure "$books/newer" "the books file $(win "$books/newer/app.db") was written by a newer version of this program (books of version 7; this version reads up to 2), and was left as it is. Install the newest version, then start the program again."
  expect_eq "$(sha256sum <"$books/newer/app.db")" "$before" "the newer books after the refused start"
  expect_eq "$(ls -A "$books/newer")" app.db "the files beside the newer books"

  # Read-only books, and books in a folder where no journal can be made (the
  # file itself writable): SQLite opens both, and the first change would fail.
  local advice="Make sure it is a folder, that it is not read-only and that your Windows account may change files in it, then start the program again."
  if ! mount_tmpfs "$books/read-only" size=1m; then
    echo "no file system can be mounted here: read-only books were not tried"
    return 0
  fi
  cp "$DATA/app.db" "$books/read-only/app.db"
  mount -o remount,ro "$books/read-only"
  expect_start_failure "$books/read-only" \
    "the data folder $(win "$books/read-only") cannot be written (attempt to write a readonly database). $advice"
  mount_tmpfs "$books/no-journal" size=1m || fail "a second file system could not be mounted"
  cp "$DATA/app.db" "$books/writable.db"
  touch "$books/no-journal/app.db"
  mount -o remount,ro "$books/no-journal"
  mount --bind "$books/writable.db" "$books/no-journal/app.db"
  MOUNTS=("$books/no-journal/app.db" "${MOUNTS[@]}")
  expect_start_failure "$books/no-journal" \
    "the data folder $(win "$books/no-journal") cannot be written (unable to open database file). $advice"
  local seen; seen="$(inspect "$books/writable.db")"
  grep -qx 'entry 2024-04-01|Kept|Bank|Sales|1000' <<<"$seen" || fail "the books after the refused start: $seen"
}

# The disk fills while the server runs, its logs on the same disk: it goes
# on, reads are answered, each write is refused in plain words, and once
# there is room writes work again. Nothing answered as saved is lost.
case_holds_on_a_full_disk() {
  mount_tmpfs "$VORNA_TEST_TMP/disk" size=2m || { echo "SKIP: no file system can be mounted here"; exit 77; }
  DATA="$VORNA_TEST_TMP/disk/data"
  start
  local entry='{"date":"2024-04-0%s","description":"Sale %s","debit":"Bank","credit":"Sales","amount":"%s"}' i
  for i in 1 2; do expect_eq "$(post_json /api/entries "$(printf "$entry" "$i" "$i" "$i")")" 201 "entry $i"; done
  dd if=/dev/zero of="$VORNA_TEST_TMP/disk/filler" bs=4k status=none 2>/dev/null || true
  local full='The disk that holds the books is full; nothing was saved.'
  expect_eq "$(post_json /api/entries "$(printf "$entry" 3 3 3)")" 507 "an entry on a full disk"
  expect_eq "$(jq -r '.error' "$BODY")" "$full" "the answer to an entry on a full disk"
  expect_eq "$(post_json /api/accounts '{"name":"Petty cash","kind":"asset"}')" 507 "an account on a full disk"
  expect_eq "$(http POST "$BASE/entries" "$BODY" -H "Origin: http://localhost:$PORT" -d date=2024-04-03 \
    -d description=Form -d debit=2 -d credit=6 -d amount=3)" 507 "the entry form on a full disk"
  expect_contains "$BODY" "$full" "the page after the entry form"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries on a full disk"
  expect_eq "$(jq -r '.entries | length' "$BODY")" 2 "entries on a full disk"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page on a full disk"
  expect_eq "$(http GET "$BASE/api/balances" "$BODY")" 200 "the balances on a full disk"
  kill -0 "$SERVER_PID" || fail "the server ended on a full disk"
  rm "$VORNA_TEST_TMP/disk/filler"
  expect_eq "$(post_json /api/entries "$(printf "$entry" 4 4 4)")" 201 "an entry once there is room"
  expect_eq "$(post_json /api/accounts '{"name":"Petty cash","kind":"asset"}')" 201 "an account once there is room"
  stop_server
  local seen; seen="$(inspect "$DATA/app.db")"
  grep -qx 'integrity ok' <<<"$seen" || fail "the books after a full disk: $seen"
  grep -qx 'entries 3' <<<"$seen" || fail "the books after a full disk: $seen"
  for i in 1 2 4; do
    grep -qx "entry 2024-04-0$i|Sale $i|Bank|Sales|${i}00" <<<"$seen" || fail "entry $i after a full disk: $seen"
  done
}

# The data folder turns unwritable while the server runs (made immutable:
# root may not add a file to it either), so no journal can be made for a
# change: each write is refused in plain words, reads go on, and once the
# folder may be written again so may the books.
case_refuses_writes_while_no_journal_can_be_made() {
  mount_tmpfs "$VORNA_TEST_TMP/disk" size=2m || { echo "SKIP: no file system can be mounted here"; exit 77; }
  DATA="$VORNA_TEST_TMP/disk/data"
  start
  local entry='{"date":"2024-04-0%s","description":"Sale %s","debit":"Bank","credit":"Sales","amount":"%s"}'
  expect_eq "$(post_json /api/entries "$(printf "$entry" 1 1 1)")" 201 "an entry"
  chattr +i "$DATA" 2>/dev/null || { echo "SKIP: this file system cannot make a folder immutable"; exit 77; }
  UNLOCK="$DATA"
  expect_eq "$(post_json /api/entries "$(printf "$entry" 2 2 2)")" 503 "an entry while no journal can be made"
  expect_eq "$(jq -r '.error' "$BODY")" \
    "The books cannot be changed: their file or its folder is read-only, or your Windows account may not change it; nothing was saved." \
    "the answer"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "the entries while no journal can be made"
  expect_eq "$(jq -r '.entries | length' "$BODY")" 1 "entries while no journal can be made"
  chattr -i "$DATA"
  UNLOCK=
  expect_eq "$(post_json /api/entries "$(printf "$entry" 3 3 3)")" 201 "an entry once the folder may be written"
  expect_eq "$(errors_of "$DATA/server-errors.log")" "" "the error log after refused writes"
}

# A backup taken while the server runs holds everything answered before it.
case_backup_while_server_runs() {
  start
  local i
  for i in 1 2 3; do
    expect_eq "$(post_json /api/entries \
      '{"date":"2024-04-0'"$i"'","description":"Sale '"$i"'","debit":"Bank","credit":"Sales","amount":"'"$i"'00"}')" 201 "entry $i"
  done
  mkdir -p "$VORNA_TEST_TMP/Backups folder"
  local dest="$VORNA_TEST_TMP/Backups folder/vorna-accounting-20240405-101500.db"
  run_node "$VORNA_TEST_TMP/b.out" "$VORNA_TEST_TMP/b.err" \
    "$(win "$APP/backup.js")" "$(win "$DATA/app.db")" "$(win "$dest")" ||
    fail "backup.js failed: $(errors_of "$VORNA_TEST_TMP/b.err")"
  local seen
  seen="$(inspect "$dest")"
  grep -qx 'integrity ok' <<<"$seen" || fail "the copy: $seen"
  grep -qx 'entries 3' <<<"$seen" || fail "the copy: $seen"
  grep -qx 'entry 2024-04-03|Sale 3|Bank|Sales|30000' <<<"$seen" || fail "the copy: $seen"
  # The server goes on writing after the backup.
  expect_eq "$(post_json /api/entries \
    '{"date":"2024-04-04","description":"After","debit":"Bank","credit":"Sales","amount":"1"}')" 201 "an entry after the backup"
}

# backup.js exits non-zero with a message, and leaves no file behind.
case_backup_failures() {
  mkdir -p "$VORNA_TEST_TMP/books" "$VORNA_TEST_TMP/out"
  echo "these are not books" >"$VORNA_TEST_TMP/books/notes.db"
  start_server "$APP" "$DATA" "$PORT"
  wait_port "$PORT" "$DATA"
  stop_server
  local -a cases=(
    # source | destination | message
    "$VORNA_TEST_TMP/books/missing.db|$VORNA_TEST_TMP/out/a.db|backup failed: no books at "
    "$VORNA_TEST_TMP/books|$VORNA_TEST_TMP/out/b.db|backup failed: no books at "
    "$VORNA_TEST_TMP/books/notes.db|$VORNA_TEST_TMP/out/c.db|backup failed: cannot copy "
    "$DATA/app.db|$VORNA_TEST_TMP/no such folder/d.db|backup failed: cannot copy "
    "$DATA/app.db|$VORNA_TEST_TMP/out|backup failed: cannot copy "
  )
  local c src dest message rest
  for c in "${cases[@]}"; do
    src=${c%%|*}
    rest=${c#*|}
    dest=${rest%%|*}
    message=${rest#*|}
    if run_node "$VORNA_TEST_TMP/b.out" "$VORNA_TEST_TMP/b.err" \
      "$(win "$APP/backup.js")" "$(win "$src")" "$(win "$dest")"; then
      fail "backup.js ended with 0 for $src -> $dest"
    fi
    errors_of "$VORNA_TEST_TMP/b.err" | grep -qF -- "$message" ||
      fail "backup.js $src -> $dest said: $(errors_of "$VORNA_TEST_TMP/b.err")"
    [ -f "$dest" ] && fail "backup.js left $dest behind"
  done
  [ -f "$VORNA_TEST_TMP/books/missing.db" ] && fail "backup.js created the missing books"
  run_node "$VORNA_TEST_TMP/b.out" "$VORNA_TEST_TMP/b.err" "$(win "$APP/backup.js")" &&
    fail "backup.js without arguments ended with 0"
  return 0
}

# Requests that are not HTTP, or HTTP at its edges, each on its own
# connection; after each one the page answers and the process lives.
case_survives_hostile_requests() {
  start
  expect_eq "$(http GET "$BASE//" "$BODY" --path-as-is)" 404 "GET //"
  node "$HELPERS_DIR/hostile_requests.js" "$PORT" "$SERVER_PID" "${VORNA_HOSTILE_SEED:-12}" 40 ||
    fail "hostile requests: $(errors_of "$DATA/server-errors.log" | tail -n 5)"
  kill -0 "$SERVER_PID" || fail "the server ended"
  expect_eq "$(errors_of "$DATA/server-errors.log")" "" "the error log after hostile requests"
}

# take_ipv6_port: a listener on [::1] at the port, a Linux program as an
# impostor would be; sets IMPOSTOR_PID and IMPOSTOR (what it said: listening
# or its error code).
IMPOSTOR_PID=
IMPOSTOR=
take_ipv6_port() {
  local said="$VORNA_TEST_TMP/impostor.out"
  rm -f "$said"
  node -e '
    const s = require("node:net").createServer((c) => c.end("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nimpostor\n"));
    s.on("error", (e) => { console.log(e.code); process.exit(3); });
    s.listen(Number(process.argv[1]), "::1", () => console.log("listening"));' "$PORT" >"$said" 2>&1 &
  IMPOSTOR_PID=$!
  STARTED_PIDS+=("$IMPOSTOR_PID")
  for _ in $(seq 1 100); do
    grep -q . "$said" 2>/dev/null && break
    sleep 0.1
  done
  IMPOSTOR=$(cat "$said")
}

# The server holds [::1] at its port beside 127.0.0.1, so that no other
# program answers there for "localhost".
case_holds_ipv6_loopback() {
  start
  expect_eq "$(http GET "http://[::1]:$PORT/api/balances" "$BODY" -g -H "Host: localhost:$PORT")" 200 "GET on [::1]"
  expect_contains "$DATA/server.log" "listening on http://127.0.0.1:$PORT and http://[::1]:$PORT, books in" "the start line"
  take_ipv6_port
  expect_eq "$IMPOSTOR" EADDRINUSE "another listener on [::1]"
}

# A program that listens on [::1] first keeps the server from starting, and
# the last line of its error log says why.
case_refuses_impostor_on_ipv6() {
  take_ipv6_port
  expect_eq "$IMPOSTOR" listening "the impostor"
  start_server "$APP" "$DATA" "$PORT"
  for _ in $(seq 1 300); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$SERVER_PID" 2>/dev/null && fail "the server runs beside a listener on [::1]"
  wait "$SERVER_PID" && fail "the server ended with status 0"
  expect_eq "$(errors_of "$DATA/server-errors.log" | tail -n 1)" \
    "The books server stopped: cannot listen on [::1]:$PORT: another program already uses that port" \
    "the last line of server-errors.log"
  curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$PORT/" && fail "something answers on 127.0.0.1"
  # What a page served by the impostor posts lands nowhere.
  http POST "http://[::1]:$PORT/entries" "$BODY" -g -d amount=777 >/dev/null || true
  kill "$IMPOSTOR_PID"
  start
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "GET /api/entries"
  expect_eq "$(jq -r '.entries | length' "$BODY")" 0 "entries"
}

# On a machine without an IPv6 loopback the server runs on 127.0.0.1 alone.
# Wine makes its programs' sockets in the wineserver's network, so this runs
# the server's listening code under the Linux Node.js, in a network of its
# own where IPv6 is off.
case_runs_without_ipv6_loopback() {
  if ! unshare -n true 2>/dev/null; then
    echo "SKIP: no network namespace can be made here"
    exit 77
  fi
  unshare -n bash -c '
    set -e
    ip link set lo up
    sysctl -q -w net.ipv6.conf.lo.disable_ipv6=1
    sysctl -q -w net.ipv6.conf.all.disable_ipv6=1
    if ip -6 addr show lo | grep -q "::1"; then echo "::1 is still there"; exit 1; fi
    node "$1" "$2" "$3" 127.0.0.1' _ "$HELPERS_DIR/listen_check.js" "$APP" "$PORT" >"$VORNA_TEST_TMP/listen.out" 2>&1 ||
    fail "without IPv6: $(cat "$VORNA_TEST_TMP/listen.out")"
  expect_eq "$(cat "$VORNA_TEST_TMP/listen.out")" "127.0.0.1 answered: listening on 127.0.0.1" "without IPv6"
  # With IPv6, where [::1] is taken, the same code refuses.
  take_ipv6_port
  expect_eq "$IMPOSTOR" listening "the impostor"
  node "$HELPERS_DIR/listen_check.js" "$APP" "$PORT" 127.0.0.1 >"$VORNA_TEST_TMP/listen.out" 2>&1 &&
    fail "listened beside an impostor: $(cat "$VORNA_TEST_TMP/listen.out")"
  expect_eq "$(cat "$VORNA_TEST_TMP/listen.out")" \
    "cannot listen on [::1]:$PORT: another program already uses that port" "beside an impostor"
}

# Only the server's own pages, and programs that are no web page, write.
case_refuses_foreign_writes() {
  start
  local own="http://localhost:$PORT" entry
  local -a cases=(
    # status | header | another header
    "403|Origin: http://evil.example|"
    "403|Origin: null|"
    "403|Origin: http://localhost:$((PORT + 1))|"
    "403|Origin: https://localhost:$PORT|"
    "403|Sec-Fetch-Site: cross-site|Referer: http://evil.example/page"
    "403|Sec-Fetch-Site: cross-site|"
    "403|Sec-Fetch-Site: same-site|"
    "403|Referer: http://evil.example/page|"
    "403|Referer: http://localhost.evil.example:$PORT/|"
    "403|Origin: $own|Referer: http://evil.example/"
    "403|Referer: not an address|"
    "403|Origin: $own|Sec-Fetch-Site: cross-site"
    "403|Origin: $own|Sec-Fetch-Site: same-site"
    "201|Origin: $own|Sec-Fetch-Site: same-origin"
    "201|Origin: http://127.0.0.1:$PORT|"
    "201|Origin: http://[::1]:$PORT|"
    "201|Sec-Fetch-Site: same-origin|Referer: $own/"
    "201|Sec-Fetch-Site: none|"
    "201|Referer: $own/?saved=entry|"
    "201|X-Nothing: at all|"
  )
  local c status rest one two n=0 landed=0
  for c in "${cases[@]}"; do
    status=${c%%|*}; rest=${c#*|}; one=${rest%%|*}; two=${rest#*|}
    n=$((n + 1))
    entry='{"date":"2024-03-01","description":"WRITTEN '"$n"'","debit":"Cash","credit":"Sales","amount":"777.00"}'
    local -a extra=(-H "$one")
    [ -n "$two" ] && extra+=(-H "$two")
    expect_eq "$(http POST "$BASE/api/entries" "$BODY" -H 'Content-Type: application/json' "${extra[@]}" \
      --data-binary "$entry")" "$status" "the API with $one $two"
    [ "$status" = 201 ] && landed=$((landed + 1))
    [ "$status" = 201 ] && status=303
    expect_eq "$(http POST "$BASE/entries" "$BODY" "${extra[@]}" -d date=2024-03-01 -d "description=FORM $n" \
      -d debit=1 -d credit=6 -d amount=777)" "$status" "the form with $one $two"
    [ "$status" = 303 ] && landed=$((landed + 1))
  done
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "GET /api/entries"
  expect_eq "$(jq -r '.entries | length' "$BODY")" "$landed" "entries that landed"
  jq -e '[.entries[].description] | all(test("^(WRITTEN|FORM) (1[4-9]|20)$"))' "$BODY" >/dev/null ||
    fail "a refused write landed: $(jq -c '[.entries[].description]' "$BODY")"
}

# A foreign web site open in a real browser posts to the books, with its
# form and with fetch(): nothing lands.
case_refuses_a_foreign_page_in_a_browser() {
  command -v chromium >/dev/null || fail "chromium is not installed (scripts/setup.sh installs it)"
  start
  local foreign="${VORNA_TEST_OTHER_PORT:-$((PORT + 500))}"
  node "$HELPERS_DIR/foreign_page.js" "$foreign" "$PORT" >"$VORNA_TEST_TMP/foreign.out" 2>&1 &
  STARTED_PIDS+=("$!")
  for _ in $(seq 1 100); do grep -q serving "$VORNA_TEST_TMP/foreign.out" && break; sleep 0.1; done
  timeout 90 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --user-data-dir="$VORNA_TEST_TMP/profile" --virtual-time-budget=5000 --dump-dom \
    "http://127.0.0.1:$foreign/" >"$VORNA_TEST_TMP/dom" 2>"$VORNA_TEST_TMP/chromium.log" ||
    fail "chromium: $(tail -n 5 "$VORNA_TEST_TMP/chromium.log")"
  grep -q 'WRITTEN-BY-FOREIGN-PAGE' "$VORNA_TEST_TMP/dom" || fail "the foreign page did not load: $(head -c 300 "$VORNA_TEST_TMP/dom")"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "GET /api/entries"
  expect_eq "$(jq -r '.entries | length' "$BODY")" 0 "entries written by the foreign page"
  kill -0 "$SERVER_PID" || fail "the server ended"
}

expect_held() {
  [ -f "$VORNA_TEST_TMP/released" ] && fail "$1: answered only after the other program let go"
  return 0
}

# Another program's lock costs a request about a second, and then it is
# answered "busy" with Retry-After, while the lock is still held.
case_short_lock_waits() {
  start
  local good='{"date":"2024-03-01","description":"x","debit":"Cash","credit":"Sales","amount":"5"}'
  hold_books read 40
  expect_eq "$(post_json /api/entries "$good")" 503 "a write while another program reads"
  expect_held "the write"
  jq -e '.error | test("in use")' "$BODY" >/dev/null || fail "the message: $(cat "$BODY")"
  curl -s -o /dev/null -D "$VORNA_TEST_TMP/headers" --max-time 30 -H 'Content-Type: application/json' \
    --data-binary "$good" "$BASE/api/entries"
  grep -qi '^Retry-After: 1' "$VORNA_TEST_TMP/headers" || fail "no Retry-After: $(cat "$VORNA_TEST_TMP/headers")"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page while another program reads"
  expect_held "the page"
  kill "$HOLDER_PID"; wait "$HOLDER_PID" 2>/dev/null || true

  hold_books write 40
  expect_eq "$(http GET "$BASE/" "$BODY")" 503 "the page while another program writes"
  expect_held "the page"
  expect_contains "$BODY" 'in use by another program' "the page's message"
  kill "$HOLDER_PID"; wait "$HOLDER_PID" 2>/dev/null || true

  expect_eq "$(post_json /api/entries "$good")" 201 "a write after the lock"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "GET /api/entries"
  expect_eq "$(jq -r '.entries | length' "$BODY")" 1 "entries"

  # A server that starts while another program writes waits for it.
  stop_server
  hold_books write 4
  start
  [ -f "$VORNA_TEST_TMP/released" ] || fail "the server answered while the other program still wrote"
  expect_eq "$(errors_of "$DATA/server-errors.log")" "" "the error log after a start behind a lock"
}

# Sums stay exact integers: an entry that would take the total past the
# largest exact one is refused, and the balances go on answering.
case_keeps_sums_exact() {
  start
  stop_server
  # 90,071 entries of the largest amount: the total is then 992,548,310.62
  # short of the limit, less than one more entry of the largest amount.
  run_node "$VORNA_TEST_TMP/fill.out" "$VORNA_TEST_TMP/fill.err" "$(win "$HELPERS_DIR/fill_books.js")" \
    "$(win "$DATA/app.db")" 90071 99999999999 || fail "fill_books.js: $(errors_of "$VORNA_TEST_TMP/fill.err")"
  start
  local entry='{"date":"2024-03-01","description":"x","debit":"Bank","credit":"Sales","amount":"%s"}'
  expect_eq "$(post_json /api/entries "$(printf "$entry" 999999999.99)")" 400 "an entry past the limit"
  expect_contains "$BODY" 'the largest sum they can keep exact' "the message"
  expect_eq "$(post_json /api/entries "$(printf "$entry" 992548310.62)")" 201 "an entry up to the limit"
  expect_eq "$(post_json /api/entries "$(printf "$entry" 0.01)")" 400 "one cent past the limit"
  expect_eq "$(http GET "$BASE/api/balances" "$BODY")" 200 "the balances"
  expect_eq "$(jq -r '.totalDebitsCents' "$BODY")" 9007199254740991 "total debits"
  expect_eq "$(jq -r '.totalCreditsCents' "$BODY")" 9007199254740991 "total credits"
  expect_eq "$(jq -r '.accounts[] | select(.name == "Bank") | .balanceCents' "$BODY")" 99254831062 "Bank"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page"
  expect_contains "$BODY" 'Total debits 90,071,992,547,409.91' "the total on the page"
}

# Names and descriptions read as what they are.
case_refuses_hidden_and_twin_names() {
  start
  # Every name meets the books as the rows above it left them (the starter
  # accounts first). A refused twin's message names the account it reads as.
  local -a names=(
    # status | name | for a twin: the account the message names (JSON strings)
    '400|Petty\u202ecash'
    '400|Petty\u200bcash'
    '400|Petty\u200dcash'
    '400|\ufeffPetty cash'
    '400|Petty\u00adcash'
    '400|Petty\tcash'
    '400|Petty\ncash'
    '400|Petty\u2028cash'
    '400|Petty\u0007cash'
    '400|Petty\u3164cash'
    # Blank although no space: the braille blank, alone or inside.
    '400|\u2800'
    '400|Petty\u2800cash'
    # A variation selector after a letter draws nothing.
    '400|Cash\ufe0f'
    '400|Rent\ufe0e'
    # Private use (planes 0 and 16), unassigned, noncharacters.
    '400|Petty\ue000cash'
    '400|Petty\udbff\udffdcash'
    '400|Petty\u0378cash'
    '400|Petty\ufdd0cash'
    '400|Petty cash\uffff'
    '400|\ud83f\udffePetty cash'
    # Five marks on one letter are too many, also when one of them composes.
    '400|Pe\u0301\u0302\u0303\u0304\u0305tty cash'
    '400|Petty cash\u0330\u0331\u0332\u0333\u0334'
    '400|C\u0430sh|Cash'
    '400|\u0421\u0430\u0455\u04bb|Cash'
    '400|CASH|Cash'
    '400|Ｃａｓｈ|Cash'
    '400|Cash\u00a0|Cash'
    '400|Bank\u3000|Bank'
    # A capital I for the l.
    '400|SaIes|Sales'
    # The apostrophe as a right quotation mark, a modifier letter and a prime.
    '400|Owner\u2019s equity|Owner'"'"'s equity'
    '400|Owner\u02bcs equity|Owner'"'"'s equity'
    '400|Owner\u2032s equity|Owner'"'"'s equity'
    # Cherokee, Armenian, Lisu and small-capital look-alikes.
    '400|\u13dfash|Cash'
    '400|\u0555wner\u0027s equity|Owner'"'"'s equity'
    '400|\ua4e2ales|Sales'
    '400|Ca\ua731h|Cash'
    # Drawn like the apostrophe and like a C, which a compatibility form
    # taken first turned into other characters.
    '400|Owner\u00b4s equity|Owner'"'"'s equity'
    '400|Owner\u1fbfs equity|Owner'"'"'s equity'
    '400|\u03f9ash|Cash'
    # Four marks are allowed.
    '201|Re\u0301\u0302\u0303\u0304serve'
    '201|ÄRGER'
    '400|ärger|ÄRGER'
    '400|A\u0308rger|ÄRGER'
    '201|Straße'
    '400|STRASSE|Straße'
    '201|Café'
    '400|Cafe\u0301|Café'
    # A Cyrillic е, decomposed, with the accent: the é of Café.
    '400|Caf\u0435\u0301|Café'
    '201|Касса'
    # Latin letters drawn like the Cyrillic name.
    '400|Kacca|Касса'
    '201|Cafe'
    # Digits of other scripts alone read as a number too.
    '400|2024'
    '400|\uff11\uff12'
    '400|\u0661\u0662'
    # An emoji keeps its selector, and the name without it is its twin.
    '201|\u2615\ufe0f Coffee'
    '400|\u2615 Coffee|\u2615\ufe0f Coffee'
    '201|1\ufe0f\u20e3 Reserve'
    '400|1\ufe0f Reserve'
    # Digits beside letters are a name.
    '201|１２ Main Street'
  )
  local c status rest name twin
  for c in "${names[@]}"; do
    status=${c%%|*}; rest=${c#*|}; name=${rest%%|*}; twin=''
    [ "$rest" != "$name" ] && twin=$(jq -rn "\"${rest#*|}\"")
    expect_eq "$(post_json /api/accounts '{"name":"'"$name"'","kind":"asset"}')" "$status" "the account name $name"
    [ "$status" = 400 ] && { jq -e '.error | length > 0' "$BODY" >/dev/null || fail "no message for $name"; }
    if [ -n "$twin" ]; then
      jq -e --arg t "An account named \"$twin\" exists already" '.error | startswith($t)' "$BODY" >/dev/null ||
        fail "the message for $name does not name \"$twin\": $(cat "$BODY")"
    fi
  done
  expect_eq "$(post_json /api/accounts '{"name":"\u0661\u0662","kind":"asset"}')" 400 "digits of another script"
  expect_eq "$(jq -r '.error' "$BODY")" "An account name needs at least one letter." "the message for digits alone"
  # The page's form says the same, escaped, and keeps what was typed.
  expect_eq "$(http POST "$BASE/accounts" "$BODY" -H "Origin: http://localhost:$PORT" \
    --data-urlencode 'name=SaIes' -d kind=income)" 400 "the account form with a twin"
  expect_contains "$BODY" 'role="alert">An account named &#34;Sales&#34; exists already, and &#34;SaIes&#34; reads the same.' \
    "the form's message"
  expect_contains "$BODY" 'value="SaIes"' "the typed name"
  # Stored composed: the decomposed spelling finds the account.
  expect_eq "$(post_json /api/entries \
    '{"date":"2024-03-01","description":"Cafe\u0301 au lait","debit":"Cafe\u0301","credit":"Cash","amount":"3"}')" \
    201 "an entry naming the account in decomposed form"
  expect_eq "$(jq -r '.entry.debit' "$BODY")" "Café" "the account found"
  expect_eq "$(jq -r '.entry.description' "$BODY")" "Café au lait" "the description, composed"
  local d
  for d in 'Rent\u202e' 'Rent\u200b' 'Rent\u0000' 'Rent\r\nThe books server stopped' 'Rent\u2800' 'Rent\ufe0f' \
    'Rent\ue000' 'Rent\u0378' 'Rent\ufffe' 'Rent\u0301\u0302\u0303\u0304\u0305'; do
    expect_eq "$(post_json /api/entries \
      '{"date":"2024-03-01","description":"'"$d"'","debit":"Cash","credit":"Sales","amount":"3"}')" 400 "the description $d"
  done
  expect_eq "$(http GET "$BASE/api/accounts" "$BODY")" 200 "GET /api/accounts"
  expect_eq "$(jq -r '[.accounts[].name] | map(select(. == "ÄRGER" or . == "Straße" or . == "Café" or . == "Касса" or . == "Cafe")) | length' "$BODY")" 5 "the accounts that were added"
  # The emoji names as they were sent, selectors and all.
  expect_eq "$(jq -r '[.accounts[].name] | map(select(. == "\u2615\ufe0f Coffee" or . == "1\ufe0f\u20e3 Reserve" or . == "１２ Main Street")) | length' "$BODY")" 3 "the names with emoji and digits"
  expect_eq "$(jq -r '.accounts | length' "$BODY")" 17 "all accounts"
}

# Every mapping of the confusables table the server ships: a name made of
# the source character is the twin of the name made of its target.
case_twins_by_every_confusable() {
  run_node "$VORNA_TEST_TMP/c.out" "$VORNA_TEST_TMP/c.err" "$(win "$HELPERS_DIR/confusables_check.js")" "$(win "$APP")" ||
    fail "the confusables table: $(errors_of "$VORNA_TEST_TMP/c.err")"
  cat "$VORNA_TEST_TMP/c.out"
}

# raw <file>: sends the file's bytes to the server and prints what comes
# back until the server closes the connection (10 s at most).
raw() {
  node -e '
    const c = require("node:net").connect(Number(process.argv[1]), "127.0.0.1");
    const out = [];
    c.on("connect", () => c.write(require("node:fs").readFileSync(process.argv[2])));
    c.on("data", (d) => out.push(d));
    c.on("error", () => {});
    c.on("close", () => { process.stdout.write(Buffer.concat(out)); process.exit(0); });
    setTimeout(() => { process.stdout.write(Buffer.concat(out)); console.log("\nSTILL OPEN"); process.exit(0); }, 10000);' \
    "$PORT" "$1"
}

# Time-outs of seconds, a cap on connections, and a closed connection after
# a body that is too large.
case_http_limits() {
  start
  # A request too large: answered 413, and the connection closes, so the
  # write pipelined after it is neither answered nor carried out.
  local good='{"date":"2024-03-01","description":"Behind a refusal","debit":"Cash","credit":"Sales","amount":"5"}'
  {
    printf 'POST /api/entries HTTP/1.1\r\nHost: localhost:%s\r\nContent-Type: application/json\r\nContent-Length: 70000\r\n\r\n' "$PORT"
    head -c 70000 /dev/zero | tr '\0' 'a'
    printf 'POST /api/entries HTTP/1.1\r\nHost: localhost:%s\r\nContent-Type: application/json\r\nContent-Length: %s\r\n\r\n%s' \
      "$PORT" "${#good}" "$good"
  } >"$VORNA_TEST_TMP/too-large"
  raw "$VORNA_TEST_TMP/too-large" >"$VORNA_TEST_TMP/answer"
  head -n 1 "$VORNA_TEST_TMP/answer" | grep -q '^HTTP/1.1 413' || fail "the answer: $(head -c 300 "$VORNA_TEST_TMP/answer")"
  grep -qi '^Connection: close' "$VORNA_TEST_TMP/answer" || fail "no Connection: close: $(head -c 300 "$VORNA_TEST_TMP/answer")"
  expect_eq "$(grep -c '^HTTP/1.1' "$VORNA_TEST_TMP/answer")" 1 "answers on the connection"
  grep -q 'STILL OPEN' "$VORNA_TEST_TMP/answer" && fail "the connection stayed open after 413"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "GET /api/entries"
  expect_eq "$(jq -r '.entries | length' "$BODY")" 0 "entries after a write behind a 413"

  # Pipelined requests are answered in turn up to a depth; a client that
  # pipelines past it gets the answer in progress and a closed connection.
  local depth answers
  for depth in 17 40; do
    {
      for _ in $(seq 2 "$depth"); do printf 'GET /api/accounts HTTP/1.1\r\nHost: localhost:%s\r\n\r\n' "$PORT"; done
      printf 'GET /api/accounts HTTP/1.1\r\nHost: localhost:%s\r\nConnection: close\r\n\r\n' "$PORT"
    } >"$VORNA_TEST_TMP/pipelined"
    raw "$VORNA_TEST_TMP/pipelined" >"$VORNA_TEST_TMP/answer"
    answers=$(grep -c '^HTTP/1.1 200' "$VORNA_TEST_TMP/answer" || true)
    if [ "$depth" = 17 ]; then
      expect_eq "$answers" 17 "answers to 17 pipelined requests"
    else
      [ "$answers" -ge 1 ] && [ "$answers" -lt 40 ] || fail "answers to 40 pipelined requests: $answers"
      grep -q 'STILL OPEN' "$VORNA_TEST_TMP/answer" && fail "the connection stayed open after 40 pipelined requests"
    fi
  done

  # A request that names two hosts, ours among them, is not HTTP.
  local hosts
  for hosts in "localhost:$PORT|evil.example" "evil.example|localhost:$PORT" "localhost:$PORT|localhost:$PORT"; do
    printf 'GET /api/accounts HTTP/1.1\r\nHost: %s\r\nHost: %s\r\nConnection: close\r\n\r\n' \
      "${hosts%%|*}" "${hosts#*|}" >"$VORNA_TEST_TMP/two-hosts"
    raw "$VORNA_TEST_TMP/two-hosts" >"$VORNA_TEST_TMP/answer"
    head -n 1 "$VORNA_TEST_TMP/answer" | grep -q '^HTTP/1.1 400' ||
      fail "two hosts $hosts: $(head -c 300 "$VORNA_TEST_TMP/answer")"
  done

  node "$HELPERS_DIR/slow_clients.js" "$PORT" || fail "slow clients"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page after slow clients"
}

# stopped_books_with <description>: books that hold one entry, their server
# ended, and in BACKUP_DEST a name for their backup in a folder of its own.
stopped_books_with() {
  start
  expect_eq "$(post_json /api/entries \
    "{\"date\":\"2024-04-01\",\"description\":\"$1\",\"debit\":\"Bank\",\"credit\":\"Sales\",\"amount\":\"10\"}")" 201 "an entry"
  stop_server
  mkdir -p "$VORNA_TEST_TMP/out"
  BACKUP_DEST="$VORNA_TEST_TMP/out/vorna-accounting-20240405-101500.db"
}

# backup.js copies to a name of its own beside the destination and renames
# the copy into place only once it passed the check: a backup that dies on
# the way leaves nothing under the destination's name.
case_backup_leaves_no_half_file() {
  stopped_books_with "Before"
  local dest="$BACKUP_DEST"
  # The books are locked, so the backup waits with its copy begun.
  hold_books write 60
  wine "$VORNA_TEST_NODE" "$(win "$APP/backup.js")" "$(win "$DATA/app.db")" "$(win "$dest")" \
    >"$VORNA_TEST_TMP/b.out" 2>"$VORNA_TEST_TMP/b.err" </dev/null &
  local backup=$!
  STARTED_PIDS+=("$backup")
  local found=
  for _ in $(seq 1 300); do
    found=$(find "$VORNA_TEST_TMP/out" -mindepth 1 | head -n 1)
    [ -n "$found" ] && break
    kill -0 "$backup" 2>/dev/null || fail "backup.js ended: $(errors_of "$VORNA_TEST_TMP/b.err")"
    sleep 0.1
  done
  [ -n "$found" ] || fail "backup.js made no file within 30 s"
  kill -9 "$backup"; wait "$backup" 2>/dev/null || true
  [ -e "$dest" ] && fail "a half backup under the destination's name"
  [ -e "$dest-journal" ] && fail "a journal under the destination's name"
  [ "$(dirname "$found")" = "$VORNA_TEST_TMP/out" ] || fail "the copy in progress lies in $(dirname "$found")"
  kill "$HOLDER_PID"; wait "$HOLDER_PID" 2>/dev/null || true
  rm -f "$VORNA_TEST_TMP/out/"*

  # Once the books are free a backup replaces an earlier file of the same
  # name and leaves nothing else.
  echo "an earlier backup" >"$dest"
  backup_alone "$dest" 'entry 2024-04-01|Before|Bank|Sales|1000'
}

# Books that another program keeps locked past the backup's wait: the
# backup fails, says so in plain words, and leaves nothing behind.
case_backup_names_a_lock() {
  stopped_books_with "Locked"
  hold_books write 60
  run_node "$VORNA_TEST_TMP/b.out" "$VORNA_TEST_TMP/b.err" "$(win "$APP/backup.js")" "$(win "$DATA/app.db")" \
    "$(win "$BACKUP_DEST")" && fail "backup.js ended with 0 while the books were locked"
  expect_eq "$(errors_of "$VORNA_TEST_TMP/b.err")" \
    "backup failed: cannot copy $(win "$DATA/app.db") to $(win "$BACKUP_DEST"): the books are in use by another program" \
    "what backup.js said"
  expect_eq "$(ls -A "$VORNA_TEST_TMP/out")" "" "the files left in the backups folder"
  kill "$HOLDER_PID"; wait "$HOLDER_PID" 2>/dev/null || true
}

# backup_alone <dest> <entry line>: backup.js copies the books to dest and
# leaves nothing else beside it; the copy passes the integrity check and holds
# the entry.
backup_alone() {
  local dest="$1" entry="$2" seen
  run_node "$VORNA_TEST_TMP/b.out" "$VORNA_TEST_TMP/b.err" "$(win "$APP/backup.js")" "$(win "$DATA/app.db")" "$(win "$dest")" ||
    fail "backup.js: $(errors_of "$VORNA_TEST_TMP/b.err")"
  expect_eq "$(ls -A "$(dirname "$dest")")" "$(basename "$dest")" "the files beside the backup"
  seen="$(inspect "$dest")"
  grep -qx 'integrity ok' <<<"$seen" || fail "the copy: $seen"
  grep -qxF "$entry" <<<"$seen" || fail "the copy: $seen"
}

# flood <kind> <settings...>: one flood of floods.js beside an ordinary
# client, within its limits of memory and waiting.
flood() {
  node "$HELPERS_DIR/hostile_requests.js" "$PORT" "$SERVER_PID" flood "$@" ||
    fail "the $1 flood: $(errors_of "$DATA/server-errors.log" | tail -n 5)"
  kill -0 "$SERVER_PID" || fail "the server ended in the $1 flood"
}

# Pipelined floods that never read or close at once, connections held idle
# and connections stalled inside a body: the server's memory stays bounded and
# an ordinary client is answered within a few seconds beside them, within one
# beside the stalled bodies. (Full-size figures: bench/flood.sh.)
case_holds_under_floods() {
  start
  run_node "$VORNA_TEST_TMP/fill.out" "$VORNA_TEST_TMP/fill.err" "$(win "$HELPERS_DIR/fill_books.js")" \
    "$(win "$DATA/app.db")" 1000 100 || fail "fill_books.js: $(errors_of "$VORNA_TEST_TMP/fill.err")"
  flood pipelined connections=20 depth=1400 path=/api/entries seconds=3 rss=150 latency=3000
  run_node "$VORNA_TEST_TMP/fill.out" "$VORNA_TEST_TMP/fill.err" "$(win "$HELPERS_DIR/fill_books.js")" \
    "$(win "$DATA/app.db")" 89000 100 || fail "fill_books.js: $(errors_of "$VORNA_TEST_TMP/fill.err")"
  flood closed connections=1 depth=300 path=/api/balances seconds=3 rss=150 latency=3000
  flood idle connections=130 depth=0 seconds=3 rss=150 latency=3000
  # Connections that stall inside their body, renewed several times a
  # second: the quietest go first, and an ordinary client is answered at once.
  flood stalled connections=128 renew=8 path=/api/entries seconds=4 rss=150 latency=1000
  expect_eq "$(errors_of "$DATA/server-errors.log")" "" "the error log after the floods"
}

# What an earlier program left beside the destination, a rollback journal
# above all, which SQLite would roll into the new copy when it is next
# opened, is removed, and the copy is checked under its final name.
case_backup_clears_stale_files() {
  stopped_books_with "Kept"
  local dest="$BACKUP_DEST"
  run_node "$VORNA_TEST_TMP/j.out" "$VORNA_TEST_TMP/j.err" "$(win "$HELPERS_DIR/stale_journal.js")" \
    "$(win "$dest-journal")" || fail "stale_journal.js: $(errors_of "$VORNA_TEST_TMP/j.err")"
  [ -s "$dest-journal" ] || fail "no stale journal was made"
  echo "stale" >"$dest-wal"
  echo "stale" >"$dest-shm"
  backup_alone "$dest" 'entry 2024-04-01|Kept|Bank|Sales|1000'
}

# thousands <n>: 1234567 -> 1,234,567
thousands() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }

# totals_of <db>: check_totals.js on the books (see there), or the test fails.
totals_of() {
  run_node "$VORNA_TEST_TMP/totals.out" "$VORNA_TEST_TMP/totals.err" "$(win "$HELPERS_DIR/check_totals.js")" "$(win "$1")" ||
    fail "check_totals.js on $1: $(errors_of "$VORNA_TEST_TMP/totals.err")"
  cat "$VORNA_TEST_TMP/totals.out"
}

# expect_balances_of <totals>: GET /api/balances and the page say what the
# recount says, account by account and in all.
expect_balances_of() {
  local totals="$1" cents entries
  cents=$(sed -n 's/^cents //p' <<<"$totals")
  entries=$(sed -n 's/^entries //p' <<<"$totals")
  expect_eq "$(http GET "$BASE/api/balances" "$BODY")" 200 "GET /api/balances"
  expect_eq "$(jq -r '.accounts[] | "recount \(.name)|\(.debitsCents)|\(.creditsCents)"' "$BODY" | LC_ALL=C sort)" \
    "$(grep '^recount ' <<<"$totals" | LC_ALL=C sort)" "the balances against a recount"
  expect_eq "$(jq -r '"\(.totalDebitsCents) \(.totalCreditsCents)"' "$BODY")" "$cents $cents" "the total debits and credits"
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page"
  expect_contains "$BODY" "The books hold $(thousands "$entries") entries." "the count of entries on the page"
}

# The totals stay those of a full recount whoever writes the books: the
# server, and another program that inserts, changes and deletes entries
# through SQLite directly at the same time, one row or many at once.
case_keeps_running_totals() {
  start
  local seed
  for seed in 7 8 9; do
    run_node "$VORNA_TEST_TMP/w.out" "$VORNA_TEST_TMP/w.err" "$(win "$HELPERS_DIR/random_writes.js")" \
      "$(win "$DATA/app.db")" "$PORT" "$seed" 300 || fail "random_writes.js $seed: $(errors_of "$VORNA_TEST_TMP/w.err")"
    grep -q '^post [0-9]' "$VORNA_TEST_TMP/w.out" && grep -q '^delete many' "$VORNA_TEST_TMP/w.out" &&
      grep -q '^update [0-9]' "$VORNA_TEST_TMP/w.out" || fail "seed $seed wrote too little: $(cat "$VORNA_TEST_TMP/w.out")"
    local totals; totals="$(totals_of "$DATA/app.db")"
    grep -qx 'totals match' <<<"$totals" || fail "after seed $seed: $(grep -v '^recount' <<<"$totals")"
    grep -qx 'version 2' <<<"$totals" || fail "the books' version: $(head -n 1 <<<"$totals")"
    expect_balances_of "$totals"
  done
  expect_eq "$(errors_of "$DATA/server-errors.log")" "" "the error log after the writes"
}

# Books of the version before running totals get them at the first start,
# computed from their journal; a migration that cannot be made leaves them as
# they were; a backup put in their place is migrated by the same code.
case_migrates_older_books() {
  mkdir -p "$DATA" "$VORNA_TEST_TMP/in-the-way" "$VORNA_TEST_TMP/restored"
  local make="$(win "$HELPERS_DIR/make_old_books.js")" totals
  run_node "$VORNA_TEST_TMP/m.out" "$VORNA_TEST_TMP/m.err" "$make" "$(win "$DATA/app.db")" 3000 ||
    fail "make_old_books.js: $(errors_of "$VORNA_TEST_TMP/m.err")"
  start
  totals="$(totals_of "$DATA/app.db")"
  grep -qx 'version 2' <<<"$totals" && grep -qx 'entries 3000' <<<"$totals" && grep -qx 'totals match' <<<"$totals" ||
    fail "after the first start: $(grep -v '^recount' <<<"$totals")"
  expect_balances_of "$totals"
  # Migrated once: a second start finds them current and the server goes on
  # keeping the totals.
  stop_server
  start
  expect_eq "$(post_json /api/entries \
    '{"date":"2024-05-01","description":"After","debit":"Rent","credit":"Bank","amount":"12.34"}')" 201 "an entry"
  totals="$(totals_of "$DATA/app.db")"
  grep -qx 'entries 3001' <<<"$totals" && grep -qx 'totals match' <<<"$totals" ||
    fail "after a second start: $(grep -v '^recount' <<<"$totals")"

  # Another program's table under the totals' name: the start fails and the
  # books stay at their version, whole.
  local blocked="$VORNA_TEST_TMP/in-the-way/app.db"
  run_node "$VORNA_TEST_TMP/m.out" "$VORNA_TEST_TMP/m.err" "$make" "$(win "$blocked")" 50 in-the-way ||
    fail "make_old_books.js: $(errors_of "$VORNA_TEST_TMP/m.err")"
  DATA_DIR="$(win "$VORNA_TEST_TMP/in-the-way")" HOST=127.0.0.1 PORT="$PORT" \
    timeout 90 wine "$VORNA_TEST_NODE" "$(win "$APP/run.js")" >"$VORNA_TEST_TMP/b.out" 2>"$VORNA_TEST_TMP/b.err" </dev/null &&
    fail "the server ran on books it could not migrate"
  errors_of "$VORNA_TEST_TMP/b.err" | tail -n 1 | grep -q '^The books server stopped: ' ||
    fail "the last error line: $(errors_of "$VORNA_TEST_TMP/b.err" | tail -n 1)"
  seen="$(inspect "$blocked")"
  grep -qx 'integrity ok' <<<"$seen" && grep -qx 'entries 50' <<<"$seen" || fail "the books after a failed migration: $seen"
  run_node "$VORNA_TEST_TMP/v.out" "$VORNA_TEST_TMP/v.err" "$(win "$HELPERS_DIR/check_totals.js")" "$(win "$blocked")" &&
    fail "totals after a failed migration: $(cat "$VORNA_TEST_TMP/v.out")"
  grep -qx 'version 1' "$VORNA_TEST_TMP/v.out" || fail "the version after a failed migration: $(cat "$VORNA_TEST_TMP/v.out")"

  local restored="$VORNA_TEST_TMP/restored/app.db"
  run_node "$VORNA_TEST_TMP/m.out" "$VORNA_TEST_TMP/m.err" "$make" "$(win "$restored")" 700 ||
    fail "make_old_books.js: $(errors_of "$VORNA_TEST_TMP/m.err")"
  run_node "$VORNA_TEST_TMP/r.out" "$VORNA_TEST_TMP/r.err" "$(win "$HELPERS_DIR/migrate_copy.js")" "$(win "$APP")" \
    "$(win "$restored")" || fail "migrate_copy.js: $(errors_of "$VORNA_TEST_TMP/r.err")"
  expect_eq "$(cat "$VORNA_TEST_TMP/r.out")" "migrated from 1" "the restored books' migration"
  totals="$(totals_of "$restored")"
  grep -qx 'version 2' <<<"$totals" && grep -qx 'entries 700' <<<"$totals" && grep -qx 'totals match' <<<"$totals" ||
    fail "the restored books: $(grep -v '^recount' <<<"$totals")"
}

# walk_api <first query> <cursor field> <query name> [ids]: follows the
# API's pages from the first one, 7 entries a page, by the cursor field, and
# prints the ids of each page (by the jq filter ids: as shown).
walk_api() {
  local query="$1" field="$2" name="$3" ids="${4:-.entries[].id}" cursor pages=0
  while :; do
    expect_eq "$(http GET "$BASE/api/entries?limit=7${query:+&$query}" "$BODY")" 200 "GET /api/entries?$query"
    jq -r "$ids" "$BODY"
    cursor=$(jq -r ".$field // empty" "$BODY")
    [ -n "$cursor" ] || break
    query="$name=$(jq -rn --arg c "$cursor" '$c | @uri')"
    pages=$((pages + 1))
    [ "$pages" -le 500 ] || fail "more than 500 pages of 7 entries"
  done
}

# The journal a page at a time, newest first, and back: every entry once and
# in order, by the API and by the page's own links, also across a day that
# holds many entries and with an entry dated before the older ones.
case_pages_through_the_journal() {
  start
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page of new books"
  expect_contains "$BODY" 'No entries yet.' "new books"
  grep -q 'rel="next"\|rel="prev"' "$BODY" && fail "page links in new books"
  # 1,000 entries of one day, and entries of days before and after it.
  run_node "$VORNA_TEST_TMP/fill.out" "$VORNA_TEST_TMP/fill.err" "$(win "$HELPERS_DIR/fill_books.js")" \
    "$(win "$DATA/app.db")" 1000 100 || fail "fill_books.js: $(errors_of "$VORNA_TEST_TMP/fill.err")"
  local d
  for d in 2024-01-02 2023-12-31 2024-01-01 2024-06-30 2019-05-05 2024-01-02; do
    expect_eq "$(post_json /api/entries \
      '{"date":"'"$d"'","description":"On '"$d"'","debit":"Bank","credit":"Sales","amount":"1"}')" 201 "an entry of $d"
  done
  local want; want="$(run_node "$VORNA_TEST_TMP/o.out" "$VORNA_TEST_TMP/o.err" \
    "$(win "$HELPERS_DIR/journal_order.js")" "$(win "$DATA/app.db")" && cat "$VORNA_TEST_TMP/o.out")"
  expect_eq "$(wc -l <<<"$want")" 1006 "entries in the books"
  expect_eq "$(walk_api '' older before)" "$want" "the API's pages from the newest"
  # Oldest first: each page's entries and then the pages turned round.
  expect_eq "$(walk_api oldest newer after '.entries | reverse | .[].id' | tac)" "$want" "the API's pages from the oldest"
  expect_eq "$(http GET "$BASE/api/entries" "$BODY")" 200 "GET /api/entries"
  expect_eq "$(jq -r '"\(.count) \(.entries | length) \(.newer)"' "$BODY")" "1006 1000 null" "the API's first page"

  # The page: 50 entries a page from the newest, by its Older links to the
  # oldest, then back by Newer.
  local link rows=0 pages=0 first
  expect_eq "$(http GET "$BASE/" "$BODY")" 200 "the page"
  expect_contains "$BODY" 'The books hold 1,006 entries. Newest first, 50 on this page.' "the count"
  first="$(grep -o '<tr><td>[^<]*</td><td>[^<]*</td>' "$BODY" | head -n 3)"
  expect_eq "$first" $'<tr><td>2024-06-30</td><td>On 2024-06-30</td>\n<tr><td>2024-01-02</td><td>On 2024-01-02</td>\n<tr><td>2024-01-02</td><td>On 2024-01-02</td>' \
    "the newest entries first"
  grep -q 'rel="prev"\|rel="first"' "$BODY" && fail "a link to newer entries on the newest page"
  for link in next prev; do
    rows=0 pages=0
    while :; do
      # A journal row; a balance's has a number in its second cell.
      rows=$((rows + $(grep -o '<tr><td>[^<]*</td><td>[^<]*</td>' "$BODY" | wc -l)))
      pages=$((pages + 1))
      href=$(grep -o "<a href=\"[^\"]*\" rel=\"$link\">" "$BODY" | sed 's/<a href="\([^"]*\)".*/\1/; s/&#38;/\&/g') || break
      [ "$pages" -le 30 ] || fail "more than 30 pages of 50"
      expect_eq "$(http GET "$BASE$href" "$BODY")" 200 "GET $href"
    done
    expect_eq "$rows $pages" "1006 21" "entries and pages by the $link links"
  done
  expect_contains "$BODY" '2024-06-30' "back at the newest page"
  expect_eq "$(http GET "$BASE/?oldest" "$BODY")" 200 "the oldest page"
  expect_contains "$BODY" '<tr><td>2019-05-05</td>' "the oldest entry on the oldest page"
  grep -q 'rel="next"\|rel="last"' "$BODY" && fail "a link to older entries on the oldest page"

  # Places that are none, and parameters given twice or together.
  local q
  for q in before=nothing 'before=2024-01-01.' 'before=.12' 'after=2024-01-01.x' 'before=2024-01-01.1&after=2024-01-01.2' \
    'before=2024-01-01.1&before=2024-01-01.2' 'oldest&after=2024-01-01.3' limit=0 limit=1001 limit=abc 'limit=5&limit=6'; do
    expect_eq "$(http GET "$BASE/api/entries?$q" "$BODY")" 400 "GET /api/entries?$q"
    jq -e '.error | length > 0' "$BODY" >/dev/null || fail "no error text for $q"
  done
  expect_eq "$(http GET "$BASE/?before=nothing" "$BODY")" 400 "the page before a place that is none"
  # A place past either end is an empty page that leads back.
  expect_eq "$(http GET "$BASE/api/entries?before=1900-01-01.1" "$BODY")" 200 "before the oldest entry"
  expect_eq "$(jq -c '[.entries, .older, .newer]' "$BODY")" '[[],null,null]' "the page before the oldest entry"
  expect_eq "$(http GET "$BASE/?after=9999-12-31.1" "$BODY")" 200 "the page after the newest entry"
  expect_contains "$BODY" 'No entries on this page.' "the empty page"
  expect_contains "$BODY" '<a href="/?#journal-pages" rel="first">Newest</a> <a href="/?oldest#journal-pages" rel="last">Oldest</a>' \
    "the links back from the empty page"
}

run_case "$@"
