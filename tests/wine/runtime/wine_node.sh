# Helpers for the shell tests that run the real Node.js runtime under Wine.
# Sourced by a test script after it sets:
#   VORNA_TEST_NODE  node.exe (a Linux path)
#   VORNA_TEST_TMP   a scratch folder for this test (a Linux path)
# Every Windows program's output goes to a file: Node.js for Windows fails on
# a Linux pipe, and a pipe would stay open while any child of it lives.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-env.sh"
# Shortcuts made by a test must not turn into Linux menu entries.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
unset NODE_OPTIONS

HELPERS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
STARTED_PIDS=()

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A command that ends the script through errexit says which one it was, so no
# failure is silent. Functions, substitutions and subshells inherit the trap;
# it speaks only where errexit holds (not inside a substitution).
set -E
trap '_rc=$?; [[ $- == *e* ]] && echo "FAIL: line $LINENO of $(basename "${BASH_SOURCE[0]}"): \"$BASH_COMMAND\" ended with status $_rc" >&2' ERR

# A Linux path as Wine's Z: drive shows it.
win() { printf 'Z:%s' "${1//\//\\}"; }

# What runs the runtime: Wine. With VORNA_TEST_LINUX_NODE set, Linux's
# Node.js of the same version runs the server and the helpers instead, with
# Linux paths and no Wine, for many rounds of a case where Windows' own rules
# do not decide.
RUNTIME=(wine)
if [ -n "${VORNA_TEST_LINUX_NODE:-}" ]; then
  VORNA_TEST_NODE=$VORNA_TEST_LINUX_NODE
  RUNTIME=()
  win() { printf '%s' "$1"; }
fi

# Ends what the test started: what the script's own extra_cleanup undoes, the
# Linux processes it tracked, then any Windows process that still runs from
# the test's folder.
cleanup() {
  local pid
  if declare -F extra_cleanup >/dev/null; then extra_cleanup || true; fi
  for pid in "${STARTED_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${VORNA_TEST_TMP:-}" ]; then
    for pid in $(pids_with "$(win "$VORNA_TEST_TMP")"); do kill -9 "$pid" 2>/dev/null || true; done
  fi
}

# Pids of the processes whose command line holds the text. The text goes to
# awk through the environment, so the search never finds itself.
pids_with() {
  ps -eo pid=,args= | NEEDLE="$1" awk 'index($0, ENVIRON["NEEDLE"]) { print $1 }'
}
trap cleanup EXIT

fresh_tmp() {
  rm -rf "$VORNA_TEST_TMP"
  mkdir -p "$VORNA_TEST_TMP"
}

# run_case <case>: the sourcing script's case_<case>, in a fresh temporary
# folder, then its extra_cleanup when it has one.
run_case() {
  local name="${1:?usage: $(basename "$0") <case>}"
  declare -F "case_$name" >/dev/null || fail "no case $name"
  fresh_tmp
  "case_$name"
  echo "PASS: $name"
  if declare -F extra_cleanup >/dev/null; then extra_cleanup; fi
  rm -rf "$VORNA_TEST_TMP"
}

# run_node <out> <err> <args...>: node.exe to its end; returns its exit status.
run_node() {
  local out=$1 err=$2
  shift 2
  timeout 60 "${RUNTIME[@]}" "$VORNA_TEST_NODE" "$@" >"$out" 2>"$err" </dev/null
}

# The lines a program wrote to standard error, without the runtime's warnings.
errors_of() { grep -v -e ExperimentalWarning -e trace-warnings "$1" || true; }

# inspect <db>: prints "integrity <result>", "entries <n>" and one
# "entry date|description|debit|credit|cents" line per entry, read by a second
# node.exe run.
inspect() {
  local out="$VORNA_TEST_TMP/inspect.out" err="$VORNA_TEST_TMP/inspect.err"
  run_node "$out" "$err" "$(win "$HELPERS_DIR/inspect_books.js")" "$(win "$1")" ||
    fail "inspect_books.js failed on $1: $(errors_of "$err")"
  cat "$out"
}

# start_server <app dir> <data dir> <port> [node.exe]: starts run.js as the
# launcher does (HOST, PORT, DATA_DIR; output to the two log files) and sets
# SERVER_PID.
start_server() {
  local app=$1 data=$2 port=$3 node=${4:-$VORNA_TEST_NODE}
  mkdir -p "$data"
  HOST=127.0.0.1 PORT="$port" DATA_DIR="$(win "$data")" \
    "${RUNTIME[@]}" "$node" "$(win "$app/run.js")" >"$data/server.log" 2>"$data/server-errors.log" </dev/null &
  SERVER_PID=$!
  STARTED_PIDS+=("$SERVER_PID")
}

# wait_port <port> <data dir>: until the server answers (30 s at most); fails
# at once with its error log when it has ended instead.
wait_port() {
  local port=$1 data=$2
  for _ in $(seq 1 300); do
    curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended before it answered: $(errors_of "$data/server-errors.log")"
    sleep 0.1
  done
  fail "the server did not answer on port $port within 30 s"
}

# The launcher ends the server without notice; so does this.
stop_server() {
  kill -9 "$SERVER_PID" 2>/dev/null || true
  { wait "$SERVER_PID" || true; } 2>/dev/null
}

# http <method> <url> <body file> [curl options...]: prints the status code.
http() {
  local method=$1 url=$2 body=$3
  shift 3
  curl -s --max-time 10 -X "$method" -o "$body" -w '%{http_code}' "$@" "$url"
}

expect_eq() {
  [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"
}

# The data folder $DATA holds exactly these files (the server's logs aside).
# The server's own temporary folder counts by what it holds: empty, it is
# no leftover.
expect_files() {
  expect_eq "$(cd "$DATA" && { ls -A | grep -v -e '^server\.log$' -e '^server-errors\.log$' -e '^server-temp$'
                              [ -d server-temp ] && find server-temp -mindepth 1; } | sort | tr '\n' ' ')" \
    "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" "the files of the data folder"
}

# hold_books <mode> <seconds>: another program holds a lock on the books, "read"
# (a transaction that has read) or "write" (an exclusive one); returns once it
# holds it and writes the file released when it lets go.
HOLDER_PID=
hold_books() {
  rm -f "$VORNA_TEST_TMP/released" "$VORNA_TEST_TMP/holding"
  "${RUNTIME[@]}" "$VORNA_TEST_NODE" "$(win "$HELPERS_DIR/hold_books.js")" "$(win "$DATA/app.db")" "$1" "$2" \
    "$(win "$VORNA_TEST_TMP")" >"$VORNA_TEST_TMP/holder.out" 2>"$VORNA_TEST_TMP/holder.err" </dev/null &
  HOLDER_PID=$!
  STARTED_PIDS+=("$HOLDER_PID")
  for _ in $(seq 1 600); do
    [ -f "$VORNA_TEST_TMP/holding" ] && return 0
    kill -0 "$HOLDER_PID" 2>/dev/null || fail "the lock holder ended: $(errors_of "$VORNA_TEST_TMP/holder.err")"
    sleep 0.1
  done
  fail "the lock holder did not take its lock"
}

# Damage that the open does not see is found by the full check once the
# server listens: waits (60 s at most) until the error log says where the
# copy of the damaged books is kept.
wait_damage_logged() {  # <what>
  for _ in $(seq 1 600); do
    grep -q 'A copy of it is kept as' "$DATA/server-errors.log" && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended before it logged the damage ($1)"
    sleep 0.1
  done
  fail "the damage was not logged within 60 s ($1): $(errors_of "$DATA/server-errors.log" | tail -n 2)"
}

expect_contains() {
  grep -qF -- "$2" "$1" || fail "$3: '$2' not found in $(head -c 400 "$1")"
}
