#!/usr/bin/env bash
# scripts/fetch-server-modules.sh on copies of a checked cache: a cache as it
# was installed is taken without npm; a changed, missing, added or unlisted
# file makes it install again with `npm ci`, and a failed install stops it
# with a message. npm is a stand-in that records its arguments and either
# fails, as it does without the network, or installs the packages as the
# real one did.
# Usage: server_modules_test.sh <repository root> <checked node_modules folder>
set -u
ROOT="$1"
GOOD="$(dirname "$2")"
KEY="$(basename "$GOOD")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fails=0

mkdir -p "$tmp/bin"
cat >"$tmp/bin/npm" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$tmp/npm-calls"
[ "\$(cat "$tmp/npm-mode")" = works ] || { echo "npm error network" >&2; exit 1; }
cp -r "$GOOD/node_modules" .
EOF
chmod +x "$tmp/bin/npm"

run_case() {  # <name> <npm mode: fails|works> <expected: cached|installed|refused> <change to the copy...>
  local name=$1 mode=$2 want=$3 cache="$tmp/cache-$1" out rc
  shift 3
  mkdir -p "$cache/server-modules"
  cp -r "$GOOD" "$cache/server-modules/$KEY"
  (cd "$cache/server-modules/$KEY" && eval "$*")
  echo "$mode" >"$tmp/npm-mode"
  rm -f "$tmp/npm-calls"
  out="$(PATH="$tmp/bin:$PATH" VORNA_CACHE="$cache" bash "$ROOT/scripts/fetch-server-modules.sh" 2>"$tmp/err")"
  rc=$?
  local got
  if [ "$rc" -ne 0 ]; then got=refused
  elif [ -f "$tmp/npm-calls" ]; then got=installed
  else got=cached
  fi
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: expected $want, got $got (rc=$rc): $(cat "$tmp/err")"
    fails=$((fails + 1)); return
  fi
  if [ "$got" = refused ]; then
    grep -q "npm ci failed" "$tmp/err" || { echo "FAIL $name: no reason given: $(cat "$tmp/err")"; fails=$((fails + 1)); }
    return
  fi
  [ "$out" = "$cache/server-modules/$KEY/node_modules" ] || { echo "FAIL $name: printed '$out'"; fails=$((fails + 1)); }
  diff -r -x '.*' "$GOOD/node_modules" "$out" >/dev/null ||
    { echo "FAIL $name: the packages differ from the checked ones"; fails=$((fails + 1)); }
  if [ "$got" = installed ]; then
    grep -q -- "ci --omit=dev --ignore-scripts" "$tmp/npm-calls" ||
      { echo "FAIL $name: npm was called as: $(cat "$tmp/npm-calls")"; fails=$((fails + 1)); }
    (cd "$out/.." && sha256sum --quiet -c files.sha256) || { echo "FAIL $name: the new list does not check"; fails=$((fails + 1)); }
  fi
}

first="$(cd "$GOOD" && head -1 files.sha256 | cut -c67-)"
#        name           npm    expected   change to the cache's copy
run_case as_installed   fails  cached     true
run_case changed_file   fails  refused    "echo x >>'$first'"
run_case removed_file   fails  refused    "rm '$first'"
run_case added_file     fails  refused    "echo x >node_modules/extra.js"
run_case no_list        fails  refused    "rm files.sha256"
run_case changed_list   fails  refused    "sed -i '1s/^[0-9a-f]*/$(printf '0%.0s' {1..64})/' files.sha256"
run_case changed_again  works  installed  "echo x >>'$first'"
run_case emptied        works  installed  "rm -rf node_modules"

[ "$fails" -eq 0 ] && echo "fetch-server-modules: all cases passed"
exit $((fails > 0))
