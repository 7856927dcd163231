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
    "The books server stopped: cannot listen on 127.0.0.1:$PORT: another program already uses that port" \
    "the last line of server-errors.log"
  kill -0 "$first" || fail "the first server ended"
}

case_reports_unusable_data_folder() {
  mkdir -p "$VORNA_TEST_TMP/logs"
  echo "not a folder" >"$VORNA_TEST_TMP/blocked"
  DATA_DIR="$(win "$VORNA_TEST_TMP/blocked")" HOST=127.0.0.1 PORT="$PORT" \
    timeout 60 wine "$VORNA_TEST_NODE" "$(win "$APP/run.js")" \
    >"$VORNA_TEST_TMP/logs/out" 2>"$VORNA_TEST_TMP/logs/err" </dev/null &&
    fail "the server ran with a file in the data folder's place"
  errors_of "$VORNA_TEST_TMP/logs/err" | tail -n 1 | grep -q '^The books server stopped: cannot open the books ' ||
    fail "last error line: $(errors_of "$VORNA_TEST_TMP/logs/err" | tail -n 1)"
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

name="${1:?usage: server_test.sh <case>}"
declare -F "case_$name" >/dev/null || fail "no case $name"
fresh_tmp
"case_$name"
echo "PASS: $name"
rm -rf "$VORNA_TEST_TMP"
