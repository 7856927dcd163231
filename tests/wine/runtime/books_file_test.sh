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

name="${1:?usage: books_file_test.sh <case>}"
declare -F "case_$name" >/dev/null || fail "no case $name"
fresh_tmp
"case_$name"
echo "PASS: $name"
if declare -F extra_cleanup >/dev/null; then extra_cleanup; fi
rm -rf "$VORNA_TEST_TMP"
