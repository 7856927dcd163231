# Sourced by the benchmarks of the books server (bench-restore.sh,
# bench-transfers.sh). Expects ROOT, PORT and INSTALL (an installation
# folder with runtime/node.exe); brings up Wine (VORNA_WINEPREFIX and
# VORNA_DISPLAY, defaults build/wineprefix-bench and :74), makes WORK (in
# BENCH_TMP, default /tmp; its name from BENCH_NAME) with the data folder
# DATA, and at exit ends the server and Wine and removes WORK.
#
#   start [app folder]   run.js of the folder (default INSTALL) until it answers;
#                        the time that took in $WORK/started
#   stop                 ends it without notice, as the launcher does
#   fresh_books <n>      books of the server's own made in DATA, filled with n entries
HELPERS="$ROOT/tests/wine/runtime"
[ -f "$INSTALL/runtime/node.exe" ] || { echo "no $INSTALL: cmake --build build/windows"; exit 1; }

export VORNA_WINEPREFIX="${VORNA_WINEPREFIX:-$ROOT/build/wineprefix-bench}"
export VORNA_DISPLAY="${VORNA_DISPLAY:-:74}"
source "$ROOT/scripts/wine-env.sh"
vorna_wine_up || exit 1

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/vorna-${BENCH_NAME:-server}-bench.XXXXXX")"
DATA="$WORK/data"
NODE="$INSTALL/runtime/node.exe"
BASE="http://127.0.0.1:$PORT"
SERVER=
win() { printf 'Z:%s' "${1//\//\\}"; }
finish() {
  [ -n "$SERVER" ] && kill -9 "$SERVER" 2>/dev/null
  rm -rf "$WORK"
  vorna_wine_down
}
trap finish EXIT
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f\n", b - a }'; }

start() {
  local from app=${1:-$INSTALL}
  from=$(now)
  HOST=127.0.0.1 PORT="$PORT" DATA_DIR="$(win "$DATA")" wine "$NODE" "$(win "$app/run.js")" \
    >"$WORK/server.log" 2>"$WORK/server-errors.log" </dev/null &
  SERVER=$!
  for _ in $(seq 1 1200); do
    curl -s -o /dev/null --max-time 2 "$BASE/api/accounts" && { since "$from" >"$WORK/started"; return 0; }
    kill -0 "$SERVER" 2>/dev/null || { echo "the server ended: $(tail -n 3 "$WORK/server-errors.log")"; exit 1; }
    sleep 0.1
  done
  echo "the server did not answer within 120 s"
  exit 1
}
stop() { kill -9 "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null; SERVER=; }

fresh_books() {
  rm -rf "$DATA"
  mkdir -p "$DATA"
  start
  stop
  wine "$NODE" "$(win "$HELPERS/fill_books.js")" "$(win "$DATA/app.db")" "$1" 100 >"$WORK/fill.out" 2>&1 </dev/null ||
    { echo "fill_books.js failed: $(tail -n 3 "$WORK/fill.out")"; exit 1; }
}
