#!/usr/bin/env bash
# The setup program under Wine: a silent installation into a scratch folder, the
# installed server at work, and silent uninstallations.
#
#   setup_test.sh <case>
#   VORNA_TEST_SETUP     the setup program
#   VORNA_TEST_INSTALL   the build's installation folder (what the setup must hold)
#   VORNA_TEST_APP_NAME  the display name, VORNA_TEST_EXE the launcher's file name
#   VORNA_TEST_NODE, VORNA_TEST_TMP (see wine_node.sh), VORNA_TEST_PORT
#   VORNA_TEST_PROBE     setup_probe.exe (boxes, version blocks, access lists)
# The upgrade cases use two setups of a test installation whose launcher
# listens on VORNA_TEST_LAUNCHER_PORT: VORNA_TEST_SETUP_THIS and _NEXT, with
# their build folders VORNA_TEST_INSTALL_THIS and _NEXT and their versions
# VORNA_TEST_VERSION_THIS and _NEXT.
source "$(dirname "${BASH_SOURCE[0]}")/../runtime/wine_node.sh"

APP_NAME="$VORNA_TEST_APP_NAME"
EXE="$VORNA_TEST_EXE"
LINK_NAME="${EXE%.exe}"
PORT="${VORNA_TEST_PORT:-3198}"
# A folder name with a space, as under "Program Folder".
INST="$VORNA_TEST_TMP/Program Folder/$APP_NAME"
UNINSTALL_KEY="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$APP_NAME"
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
SHELL_FOLDERS='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
# Every case's Documents folder is its own: a setup backs up books it finds.
DOCS="$VORNA_TEST_TMP/Documents"
BACKUPS="$DOCS/$APP_NAME Backups"
# The backup names' first part: the display name lower-cased, "-" for each
# space (ASCII names only).
STEM="$(tr ' A-Z' '-a-z' <<<"$APP_NAME")"

[ -f "$VORNA_TEST_SETUP" ] || fail "no setup program at $VORNA_TEST_SETUP (target 'installer')"

# The program's files as the build assembled them, relative to the folder.
program_files() { (cd "${1:-$VORNA_TEST_INSTALL}" && find . -path ./data -prune -o -type f -print | sed 's|^\./||' | sort); }

# setup_status <setup> [options...]: a silent setup into $INST; returns its
# exit status. NSIS takes /D= only last and unquoted, which `wine prog args`
# cannot give for a path with a space: a batch file passes the command line
# as written.
setup_status() {
  local setup=$1 bat="$VORNA_TEST_TMP/setup.bat" rc=0
  shift
  printf '"%s" /S %s /D=%s\r\nexit /b %%errorlevel%%\r\n' "$(win "$setup")" "$*" "$(win "$INST")" >"$bat"
  timeout 180 wine cmd /c "$(win "$bat")" >"$VORNA_TEST_TMP/setup.out" 2>&1 </dev/null || rc=$?
  return "$rc"
}

# run_setup_of <setup> [options...]: a silent setup that must succeed.
run_setup_of() {
  local rc=0
  setup_status "$@" || rc=$?
  # Read before the message is built: its command substitution sets $?.
  [ "$rc" = 0 ] || fail "the setup $(basename "$1") ended with status $rc"
  [ -f "$INST/Uninstall.exe" ] || fail "no Uninstall.exe after the setup"
}

run_setup() { run_setup_of "$VORNA_TEST_SETUP" "$@"; }

# The uninstaller runs a copy of itself from the temporary folder and returns
# at once; the copy names the folder in its command line ("_?=<folder>").
run_uninstaller() {
  timeout 60 wine "$INST/Uninstall.exe" /S "$@" >"$VORNA_TEST_TMP/uninstall.out" 2>&1 </dev/null ||
    fail "the uninstaller ended with status $?"
  local needle="_?=$(win "$INST")"
  for _ in $(seq 1 600); do
    [ -z "$(pids_with "$needle")" ] && return 0
    sleep 0.1
  done
  fail "the uninstaller did not end within 60 s"
}

reg_value() {
  wine reg query "$1" /v "$2" >"$VORNA_TEST_TMP/reg.out" 2>&1 </dev/null || return 1
  tr -d '\r' <"$VORNA_TEST_TMP/reg.out" | grep -F "    $2    " | sed 's/^ *[^ ].*    REG_[A-Z_]*    //'
}

start_menu_programs() {
  wine cmd /c 'echo %APPDATA%' >"$VORNA_TEST_TMP/appdata.out" 2>/dev/null </dev/null
  local appdata
  appdata="$(tr -d '\r' <"$VORNA_TEST_TMP/appdata.out" | tail -n 1)"
  printf '%s/Microsoft/Windows/Start Menu/Programs' "$(winepath -u "$appdata" 2>/dev/null)"
}

# A failed case must not leave an installation registered in the prefix. (A
# passed one ends uninstalled, with its scratch folder removed.)
extra_cleanup() {
  [ -d "$VORNA_TEST_TMP" ] || return 0
  [ -f "$INST/Uninstall.exe" ] && run_uninstaller /REMOVEDATA
  wine reg delete "$UNINSTALL_KEY" /f >/dev/null 2>&1 </dev/null
  [ -n "${RUN_VALUE_SET:-}" ] && wine reg delete "$RUN_KEY" /v "$APP_NAME" /f >/dev/null 2>&1 </dev/null
  rm -f "$(start_menu_programs)/$LINK_NAME.lnk"
  restore_documents
  [ -n "${IMMUTABLE:-}" ] && chattr -i "$IMMUTABLE"
  [ -n "${MOUNTED:-}" ] && umount -l "$MOUNTED" 2>/dev/null
  return 0
}

# Points the user's Documents folder at $DOCS for the case's length.
redirect_documents() {
  DOCS_BEFORE="$(reg_value "$SHELL_FOLDERS" Personal || true)"
  DOCS_REDIRECTED=1
  mkdir -p "$DOCS"
  wine reg add "$SHELL_FOLDERS" /v Personal /t REG_EXPAND_SZ /d "$(win "$DOCS")" /f >/dev/null 2>&1 </dev/null ||
    fail "the Documents folder cannot be pointed at $DOCS"
}

restore_documents() {
  [ -n "${DOCS_REDIRECTED:-}" ] || return 0
  if [ -n "$DOCS_BEFORE" ]; then
    wine reg add "$SHELL_FOLDERS" /v Personal /t REG_EXPAND_SZ /d "$DOCS_BEFORE" /f >/dev/null 2>&1 </dev/null
  else
    wine reg delete "$SHELL_FOLDERS" /v Personal /f >/dev/null 2>&1 </dev/null
  fi
  DOCS_REDIRECTED=""
}

# The files in the backups folder, one a line (none when it is missing).
backup_files() { [ -d "$BACKUPS" ] && ls -A "$BACKUPS" || true; }

# expect_backups <n>: the backups folder holds n backups under the launcher's
# name form and nothing else (no claim, partial copy or journal); prints
# their names.
expect_backups() {
  local files
  files="$(backup_files)"
  if [ "$1" = 0 ]; then
    expect_eq "$files" "" "the backups folder"
    return 0
  fi
  expect_eq "$(grep -cxE "$STEM-[0-9]{8}-[0-9]{6}\.db" <<<"$files")" "$1" "backups in $(tr '\n' ' ' <<<"$files")"
  expect_eq "$(wc -l <<<"$files")" "$1" "files in the backups folder ($(tr '\n' ' ' <<<"$files"))"
  printf '%s\n' "$files"
}

set_run_value() {
  RUN_VALUE_SET=1
  wine reg add "$RUN_KEY" /v "$APP_NAME" /d "$1" /f >/dev/null 2>&1 </dev/null
}

# expect_installed [build folder]: the folder holds that build's program.
expect_installed() {
  local f from="${1:-$VORNA_TEST_INSTALL}"
  while read -r f; do
    cmp -s "$from/$f" "$INST/$f" || fail "$f is missing or differs from the build's"
  done < <(program_files "$from")
  local link
  link="$(start_menu_programs)/$LINK_NAME.lnk"
  [ -f "$link" ] || fail "no Start-menu shortcut $link"
  strings -el "$link" | grep -qiF "$(win "$INST")\\$EXE" || fail "the shortcut does not lead to $(win "$INST")\\$EXE"
  expect_eq "$(reg_value "$UNINSTALL_KEY" InstallLocation)" "$(win "$INST")" "InstallLocation"
}

expect_program_removed() {
  local f
  while read -r f; do
    [ -e "$INST/$f" ] && fail "$f is still there after the uninstallation"
  done < <(program_files)
  [ -e "$INST/Uninstall.exe" ] && fail "Uninstall.exe is still there"
  [ -e "$INST/lib" ] || [ -e "$INST/runtime" ] && fail "a program folder is still there"
  [ -e "$(start_menu_programs)/$LINK_NAME.lnk" ] && fail "the shortcut is still there"
  reg_value "$UNINSTALL_KEY" DisplayName >/dev/null && fail "the uninstall entry is still there"
  return 0
}

# Install (no books, no backup), keep books with the installed runtime,
# uninstall (books kept), install again (books found and backed up first),
# uninstall with /REMOVEDATA (nothing left).
case_lifecycle() {
  run_setup
  expect_installed
  [ -e "$BACKUPS" ] && fail "a first installation made a backups folder: $(backup_files)"

  start_server "$INST" "$INST/data" "$PORT" "$INST/runtime/node.exe"
  wait_port "$PORT" "$INST/data"
  expect_eq "$(http POST "http://127.0.0.1:$PORT/api/entries" "$VORNA_TEST_TMP/body" \
    -H 'Content-Type: application/json' \
    --data-binary '{"date":"2024-05-01","description":"Kept across setups","debit":"Bank","credit":"Sales","amount":"99.95"}')" \
    201 "an entry in the installed server"
  stop_server

  run_uninstaller
  expect_program_removed
  [ -f "$INST/data/app.db" ] || fail "the books were removed without being asked"
  local seen
  seen="$(inspect "$INST/data/app.db")"
  grep -qx 'entry 2024-05-01|Kept across setups|Bank|Sales|9995' <<<"$seen" || fail "the kept books: $seen"
  cp "$INST/data/app.db" "$VORNA_TEST_TMP/books-before.db"

  run_setup
  expect_installed
  cmp -s "$VORNA_TEST_TMP/books-before.db" "$INST/data/app.db" || fail "the setup changed the kept books"
  # No runtime was left to copy the kept books: the setup's own did.
  local backup
  backup="$(expect_backups 1)"
  grep -qx 'entry 2024-05-01|Kept across setups|Bank|Sales|9995' <<<"$(inspect "$BACKUPS/$backup")" ||
    fail "the backup of the kept books lacks the entry"

  run_uninstaller /REMOVEDATA
  expect_program_removed
  [ -e "$INST" ] && fail "the folder is still there after /REMOVEDATA: $(ls -A "$INST")"
  return 0
}

# The uninstaller removes only what is its own: files the user put in the
# folder stay, and a "start with Windows" value only goes when it names this
# installation.
case_uninstall_touches_only_its_own() {
  run_setup
  mkdir -p "$INST/data"
  echo "books" >"$INST/data/app.db"
  echo "my notes" >"$INST/notes.txt"
  set_run_value "\"$(win "$INST")\\$EXE\" --background"
  run_uninstaller /REMOVEDATA
  expect_program_removed
  [ -e "$INST/data" ] && fail "the data folder is still there after /REMOVEDATA"
  [ -f "$INST/notes.txt" ] || fail "a file of the user's was removed"
  reg_value "$RUN_KEY" "$APP_NAME" >/dev/null && fail "the Run value naming this installation is still there"

  # The books, their journal and the logs go; what else the user keeps in
  # the data folder stays, and the folder with it.
  run_setup
  local f known=(app.db app.db-journal launcher.log server.log server-errors.log setup.log
    app-old.db app-old.db-journal app-damaged-20260312-164502.db app-damaged-20260312-164502.db-wal
    app-before-restore-20260312-170000-2.db app-before-restore-20260312-170000-2.db-journal
    server-temp/download-0a1b.db)
  mkdir -p "$INST/data/old" "$INST/data/server-temp"
  for f in "${known[@]}" my-notes.txt old/app.db app-older.db; do echo "$f" >"$INST/data/$f"; done
  run_uninstaller /REMOVEDATA
  for f in "${known[@]}"; do
    [ -e "$INST/data/$f" ] && fail "data\$f is still there after /REMOVEDATA"
  done
  [ -e "$INST/data/server-temp" ] && fail "the server's temporary folder is still there after /REMOVEDATA"
  [ -f "$INST/data/my-notes.txt" ] && [ -f "$INST/data/old/app.db" ] && [ -f "$INST/data/app-older.db" ] ||
    fail "/REMOVEDATA removed a file it does not know: $(ls -AR "$INST/data")"
  rm -rf "$INST/data"

  run_setup
  local other='"C:\Other Place\VORNA Accounting.exe" --background'
  set_run_value "$other"
  run_uninstaller
  expect_eq "$(reg_value "$RUN_KEY" "$APP_NAME")" "$other" "the Run value of another installation"
  wine reg delete "$RUN_KEY" /v "$APP_NAME" /f >/dev/null 2>&1 </dev/null
  return 0
}

# ---- The launcher of the test installation, at work ----

LPORT="${VORNA_TEST_LAUNCHER_PORT:-3197}"
PAGE="http://localhost:$LPORT"

probe() { wine "$VORNA_TEST_PROBE" "$@" 2>/dev/null </dev/null | tr -d '\r'; }

start_launcher() {
  wine "$INST/$EXE" "$@" >/dev/null 2>&1 </dev/null &
  STARTED_PIDS+=("$!")
}

# Until the installed launcher's server answers (90 s at most: a cold
# runtime under Wine on a loaded machine).
wait_answer() {
  for _ in $(seq 1 900); do
    curl -s -o /dev/null --max-time 2 "$PAGE/" && return 0
    sleep 0.1
  done
  fail "nothing answered on port $LPORT within 90 s ($1)"
}

launcher_pids() { pids_with "$(win "$INST")\\$EXE"; }

# Until no launcher of the installation runs and its port is closed.
wait_launcher_gone() {
  for _ in $(seq 1 600); do
    [ -z "$(launcher_pids)" ] && ! curl -s -o /dev/null --max-time 2 "$PAGE/" && return 0
    sleep 0.1
  done
  local answers=no
  curl -s -o /dev/null --max-time 2 "$PAGE/" && answers=yes
  local pids; pids=$(launcher_pids | paste -sd, -)
  fail "the launcher did not end within 60 s (its processes: $(ps -o args= -p "$pids" 2>/dev/null | tr '\n' '|'); port $LPORT answers: $answers; boxes: $(probe boxes "$(win "$INST")\\$EXE" | tr '\n' '|'); the launcher log ends: $(tail -n 4 "$INST/data/launcher.log" 2>/dev/null | tr '\n' '|'))"
}

# add_entry <description>: posts the page's entry form as a browser does.
add_entry() {
  local page="$VORNA_TEST_TMP/page.html" bank sales
  expect_eq "$(http GET "$PAGE/" "$page")" 200 "the page"
  bank="$(sed -n 's|.*<option value="\([0-9]*\)"[^>]*>Bank</option>.*|\1|p' "$page" | head -n 1)"
  sales="$(sed -n 's|.*<option value="\([0-9]*\)"[^>]*>Sales</option>.*|\1|p' "$page" | head -n 1)"
  [ -n "$bank" ] && [ -n "$sales" ] || fail "no accounts Bank and Sales in the page's form"
  expect_eq "$(http POST "$PAGE/entries" "$VORNA_TEST_TMP/body" -H "Origin: $PAGE" \
    --data-urlencode 'date=2024-06-30' --data-urlencode "description=$1" \
    --data-urlencode 'amount=12.34' --data-urlencode "debit=$bank" --data-urlencode "credit=$sales")" \
    303 "the entry form"
}

expect_entry() {
  expect_eq "$(http GET "$PAGE/api/entries" "$VORNA_TEST_TMP/entries.json")" 200 "the entries"
  expect_contains "$VORNA_TEST_TMP/entries.json" "\"description\":\"$1\"" "the entries after the setup"
}

expect_version() {
  expect_eq "$(probe version "$(win "$INST/$EXE")")" "$1" "the installed launcher's version block"
}

# The launcher log's lines from the given line number on, without their times.
log_from() { tail -n "+$1" "$INST/data/launcher.log" | cut -d' ' -f3-; }
log_lines() { [ -f "$INST/data/launcher.log" ] && wc -l <"$INST/data/launcher.log" || echo 0; }

# expect_log_since <line number> <lines...>: the log has these lines, in this
# order, after that line (others may lie between them).
expect_log_since() {
  local from=$1
  shift
  printf '%s\n' "$@" >"$VORNA_TEST_TMP/wanted.txt"
  log_from "$((from + 1))" >"$VORNA_TEST_TMP/got.txt"
  awk 'NR == FNR { want[++n] = $0; next } i < n && $0 == want[i + 1] { i++ } END { exit i < n }' \
    "$VORNA_TEST_TMP/wanted.txt" "$VORNA_TEST_TMP/got.txt" ||
    fail "the launcher log lacks, in this order: $* (it has: $(tr '\n' '|' <"$VORNA_TEST_TMP/got.txt"))"
}

stop_launcher() {
  timeout 60 wine "$INST/$EXE" --stop >/dev/null 2>&1 </dev/null || true
  wait_launcher_gone
}

# The books, the logs and the Run value live on across an upgrade while the
# launcher runs, even with one of its failure boxes open; the upgraded
# launcher starts again in the background, as it ran before.
case_upgrade_while_running() {
  local this="$VORNA_TEST_VERSION_THIS" next="$VORNA_TEST_VERSION_NEXT" run_value
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  expect_version "$this"
  run_value="\"$(win "$INST")\\$EXE\" --background"
  set_run_value "$run_value"

  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept across the upgrade"

  # The server ends under the launcher: its warning box stays open.
  local node
  node="$(pids_with "$(win "$INST")\\runtime\\node.exe")"
  [ -n "$node" ] || fail "no server process of the installation"
  kill -9 $node
  local box=""
  for _ in $(seq 1 300); do
    box="$(probe boxes "$(win "$INST")\\$EXE")"
    [ -n "$box" ] && break
    sleep 0.2
  done
  grep -qF "$APP_NAME stopped unexpectedly." <<<"$box" || fail "no failure box within 60 s (boxes: $box)"
  local mark
  mark="$(log_lines)"

  local t0
  t0="$(date +%s%N)"
  run_setup_of "$VORNA_TEST_SETUP_NEXT"
  echo "upgrade while running: the setup took $(( ($(date +%s%N) - t0) / 1000000 )) ms"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  expect_version "$next"
  wait_answer "after the upgrade"
  echo "upgrade while running: answering again $(( ($(date +%s%N) - t0) / 1000000 )) ms after the setup started"
  expect_entry "Kept across the upgrade"
  expect_eq "$(probe boxes "$(win "$INST")\\$EXE")" "" "the launcher's boxes after the upgrade"
  expect_log_since "$mark" "quit requested by another program" "launcher stopped" \
    "launcher $next started (--background)"
  grep -qF "launcher $this started (--background)" "$INST/data/launcher.log" ||
    fail "the log lost its earlier lines"
  expect_eq "$(reg_value "$RUN_KEY" "$APP_NAME")" "$run_value" "the Run value after the upgrade"

  # The uninstaller stops the running launcher too.
  run_uninstaller /REMOVEDATA
  wait_launcher_gone
  expect_program_removed
  [ -e "$INST/data" ] && fail "the data folder is still there after /REMOVEDATA: $(ls -A "$INST/data")"
  return 0
}

# The same version again repairs the installation; an older one keeps a newer
# installation unless /DOWNGRADE asks for it.
case_repair_and_downgrade() {
  local this="$VORNA_TEST_VERSION_THIS" next="$VORNA_TEST_VERSION_NEXT" mark
  run_setup_of "$VORNA_TEST_SETUP_NEXT"
  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept across the repair"
  rm -f "$INST/backup.js"
  echo "damaged" >"$INST/run.js.tmp" && mv "$INST/run.js.tmp" "$INST/lib/$(ls "$INST/lib" | head -n 1)"

  mark="$(log_lines)"
  run_setup_of "$VORNA_TEST_SETUP_NEXT"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  wait_answer "after the repair"
  expect_entry "Kept across the repair"
  # The installation had lost its backup.js: the setup's own made the copy.
  local backup
  backup="$(expect_backups 1)"
  grep -qx 'entry 2024-06-30|Kept across the repair|Bank|Sales|1234' <<<"$(inspect "$BACKUPS/$backup")" ||
    fail "the backup before the repair lacks the entry"
  expect_log_since "$mark" "quit requested by another program" "launcher stopped" \
    "launcher $next started (--background)"

  # An older setup refuses before it stops anything.
  mark="$(log_lines)"
  local rc=0
  setup_status "$VORNA_TEST_SETUP_THIS" || rc=$?
  expect_eq "$rc" 2 "the exit status of an older setup"
  expect_version "$next"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  expect_eq "$(log_from "$((mark + 1))")" "" "the launcher log after a refused setup"
  curl -s -o /dev/null --max-time 2 "$PAGE/" || fail "the refused setup stopped the server"
  expect_backups 1 >/dev/null

  mark="$(log_lines)"
  run_setup_of "$VORNA_TEST_SETUP_THIS" /DOWNGRADE
  expect_installed "$VORNA_TEST_INSTALL_THIS"
  expect_version "$this"
  wait_answer "after the downgrade"
  expect_entry "Kept across the repair"
  expect_log_since "$mark" "launcher stopped" "launcher $this started (--background)"
  expect_backups 2 >/dev/null

  stop_launcher
  run_uninstaller /REMOVEDATA
  return 0
}

# A launcher that did not run before the upgrade is not started by it.
case_upgrade_not_running() {
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept while stopped"
  stop_launcher
  local f
  for f in app.db launcher.log server.log server-errors.log; do cp "$INST/data/$f" "$VORNA_TEST_TMP/$f.before"; done

  run_setup_of "$VORNA_TEST_SETUP_NEXT"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  expect_version "$VORNA_TEST_VERSION_NEXT"
  expect_eq "$(launcher_pids)" "" "launcher processes after the setup"
  curl -s -o /dev/null --max-time 2 "$PAGE/" && fail "a server answers after the setup"
  for f in app.db launcher.log server.log server-errors.log; do
    cmp -s "$VORNA_TEST_TMP/$f.before" "$INST/data/$f" || fail "the setup changed data\\$f"
  done
  run_uninstaller /REMOVEDATA
  return 0
}

# A file that cannot be written fails the setup, and a run again mends it: a
# silent setup would otherwise skip the file and report success.
case_held_file_fails_the_setup() {
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  local held="$VORNA_TEST_TMP/held.out"
  wine "$VORNA_TEST_PROBE" hold "$(win "$INST/run.js")" 120 >"$held" 2>&1 </dev/null &
  local holder=$!
  STARTED_PIDS+=("$holder")
  for _ in $(seq 1 300); do
    grep -q held "$held" && break
    sleep 0.1
  done
  grep -q held "$held" || fail "run.js could not be held open"
  local rc=0
  setup_status "$VORNA_TEST_SETUP_NEXT" || rc=$?
  expect_eq "$rc" 2 "the exit status of a setup that could not write run.js"
  kill "$holder" 2>/dev/null || true
  for _ in $(seq 1 300); do
    [ -z "$(pids_with "hold $(win "$INST/run.js")")" ] && break
    sleep 0.1
  done
  [ -z "$(pids_with "hold $(win "$INST/run.js")")" ] || fail "the holder of run.js did not end"
  run_setup_of "$VORNA_TEST_SETUP_NEXT"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  run_uninstaller /REMOVEDATA
  return 0
}

# setup_log_has <text>: a line of the setup log, after its time, reads so.
setup_log_has() {
  [ -f "$INST/data/setup.log" ] || fail "no setup log in the data folder"
  cut -d' ' -f3- "$INST/data/setup.log" | grep -qxF -- "$1" ||
    fail "the setup log lacks '$1' (it has: $(tr '\n' '|' <"$INST/data/setup.log"))"
}

# An upgrade of a running program backs up the books first, after the
# launcher stopped: the copy holds the last entry, passes SQLite's integrity
# check, and the setup log names it.
case_upgrade_backs_up_the_books() {
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept in the backup"

  local t0 backup seen
  t0="$(date +%s%N)"
  run_setup_of "$VORNA_TEST_SETUP_NEXT"
  echo "upgrade with a backup: the setup took $(( ($(date +%s%N) - t0) / 1000000 )) ms for books of $(stat -c %s "$INST/data/app.db") bytes"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  backup="$(expect_backups 1)"
  seen="$(inspect "$BACKUPS/$backup")"
  grep -qx 'integrity ok' <<<"$seen" || fail "the backup fails the integrity check: $seen"
  grep -qx 'entry 2024-06-30|Kept in the backup|Bank|Sales|1234' <<<"$seen" || fail "the backup lacks the entry: $seen"
  setup_log_has "backup of the books before the setup: $(win "$BACKUPS")\\$backup"
  wait_answer "after the upgrade"
  expect_entry "Kept in the backup"
  stop_launcher
  run_uninstaller /REMOVEDATA
  [ -e "$INST/data" ] && fail "the data folder is still there after /REMOVEDATA: $(ls -A "$INST/data")"
  return 0
}

# A backup that cannot be made stops the setup before it replaces a file:
# the program stays as it was and runs again, the exit status is 2 and the
# setup log names the cause. Tests run as root, whom no folder mode stops;
# a file under the backups folder's name keeps the folder from being made.
case_failed_backup_keeps_the_program() {
  local this="$VORNA_TEST_VERSION_THIS" mark rc=0
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept when the backup fails"
  : >"$BACKUPS"
  mark="$(log_lines)"

  setup_status "$VORNA_TEST_SETUP_NEXT" || rc=$?
  expect_eq "$rc" 2 "the exit status of a setup whose backup failed"
  expect_installed "$VORNA_TEST_INSTALL_THIS"
  expect_version "$this"
  [ -f "$BACKUPS" ] && [ ! -s "$BACKUPS" ] || fail "the setup changed the file in the backups folder's place"
  # After the folder's name, the system's own words.
  grep -qF "backup of the books before the setup failed, nothing was replaced: The folder $(win "$BACKUPS") cannot be made: " \
    <(cut -d' ' -f3- "$INST/data/setup.log") ||
    fail "the setup log does not name the cause: $(cat "$INST/data/setup.log")"
  wait_answer "after the failed setup"
  expect_entry "Kept when the backup fails"
  expect_log_since "$mark" "quit requested by another program" "launcher stopped" \
    "launcher $this started (--background)"

  # Another program holds the books locked: backup.js gives up (after its
  # 10 s wait for the lock), and its own words are the cause.
  rm -f "$BACKUPS"
  stop_launcher
  local held="$VORNA_TEST_TMP/held"
  mkdir -p "$held"
  wine "$VORNA_TEST_NODE" "$(win "$HELPERS_DIR/hold_books.js")" "$(win "$INST/data/app.db")" write 60 "$(win "$held")" \
    >"$VORNA_TEST_TMP/hold.out" 2>&1 </dev/null &
  local holder=$!
  STARTED_PIDS+=("$holder")
  for _ in $(seq 1 300); do
    [ -e "$held/holding" ] && break
    sleep 0.1
  done
  [ -e "$held/holding" ] || fail "the books could not be locked: $(cat "$VORNA_TEST_TMP/hold.out")"
  rc=0
  setup_status "$VORNA_TEST_SETUP_NEXT" || rc=$?
  expect_eq "$rc" 2 "the exit status of a setup whose backup.js failed"
  expect_installed "$VORNA_TEST_INSTALL_THIS"
  expect_backups 0
  tail -n 1 "$INST/data/setup.log" | grep -qF "failed, nothing was replaced: The copy of $(win "$INST")\\data\\app.db could not be made: cannot copy" ||
    fail "the setup log does not give backup.js's words: $(tail -n 1 "$INST/data/setup.log")"
  expect_eq "$(launcher_pids)" "" "launcher processes after a setup that found none running"
  kill "$holder" 2>/dev/null || true
  for _ in $(seq 1 300); do
    [ -z "$(pids_with hold_books.js)" ] && break
    sleep 0.1
  done
  run_uninstaller /REMOVEDATA
  return 0
}

# next_page <setup>: Next on the welcome page or Install on the folder page,
# whichever shows. The files page is never clicked: it moves on to the finish
# page by itself, and a click meant for it would land on Finish.
next_page() {
  probe press page "$1" 1 "Click Next to continue." >/dev/null ||
    probe press page "$1" 1 "Destination Folder" >/dev/null || true
}

# The setup with its pages, started as a user starts it, in the background;
# its exit status lands in $PAGES_STATUS when it ends.
PAGES_STATUS=""
start_setup_with_pages() {  # <setup> [time limit in s, default 180]
  local bat="$VORNA_TEST_TMP/pages.bat"
  PAGES_STATUS="$VORNA_TEST_TMP/pages.status"
  rm -f "$PAGES_STATUS"
  printf '"%s" /D=%s\r\nexit /b %%errorlevel%%\r\n' "$(win "$1")" "$(win "$INST")" >"$bat"
  (
    rc=0
    timeout "${2:-180}" wine cmd /c "$(win "$bat")" >"$VORNA_TEST_TMP/pages.out" 2>&1 </dev/null || rc=$?
    echo "$rc" >"$PAGES_STATUS"
  ) &
  STARTED_PIDS+=("$!")
}

# Clicks through the setup's pages until one of its boxes holds the text,
# and prints that box: nothing when none came within 180 s. Each look starts
# a Wine process, so the wait is bounded by the clock.
next_pages_until_box() {  # <setup> <text>
  local box="" deadline=$((SECONDS + 180))
  while [ "$SECONDS" -lt "$deadline" ]; do
    box="$(probe boxes "$(win "$1")" | grep -F "$2" || true)"
    [ -n "$box" ] && break
    next_page "$(win "$1")"
    sleep 0.3
  done
  printf '%s' "$box"
}

# An aborted setup leaves its pages to Cancel: presses Cancel until the
# setup has ended, and checks its exit status.
cancel_until_ended() {  # <setup> <exit status> <after what>
  local deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -f "$PAGES_STATUS" ] && break
    probe press page "$(win "$1")" 2 >/dev/null || true
    sleep 0.3
  done
  [ -f "$PAGES_STATUS" ] || fail "the setup did not end $3 (within 90 s)"
  expect_eq "$(cat "$PAGES_STATUS")" "$2" "the exit status of the setup $3"
}

# Ends a setup left on its finish page (Finish would start the program) and
# gives its processes up to 10 s to go.
end_setup() {  # <setup>
  local p
  for p in $(pids_with "$(win "$1")"); do kill -9 "$p" 2>/dev/null || true; done
  for _ in $(seq 1 100); do
    [ -z "$(pids_with "$(win "$1")")" ] && return 0
    sleep 0.1
  done
}

# With the setup's pages, the finish page names the backup. (The test ends
# the setup there: its work is done, and Finish would start the program.)
case_finish_page_names_the_backup() {
  local setup="$VORNA_TEST_SETUP_NEXT"
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept in the backup"
  stop_launcher

  start_setup_with_pages "$setup"
  # Each look starts a Wine process: the wait is bounded by the clock.
  local seen="" deadline=$((SECONDS + 180))
  while [ "$SECONDS" -lt "$deadline" ]; do
    probe texts "$(win "$setup")" >"$VORNA_TEST_TMP/texts.txt" || true
    grep -qF "Your books were backed up first, to:" "$VORNA_TEST_TMP/texts.txt" && { seen=1; break; }
    next_page "$(win "$setup")"
    sleep 0.3
  done
  [ -n "$seen" ] || fail "no finish page that names the backup within 180 s (texts: $(tr '\n' '|' <"$VORNA_TEST_TMP/texts.txt"); boxes: $(probe boxes "$(win "$setup")" | tr '\n' '|'))"
  local backup
  backup="$(expect_backups 1)"
  grep -qF "$(win "$BACKUPS")\\$backup" "$VORNA_TEST_TMP/texts.txt" ||
    fail "the finish page does not name $backup: $(tr '\n' '|' <"$VORNA_TEST_TMP/texts.txt")"
  end_setup "$setup"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  grep -qx 'entry 2024-06-30|Kept in the backup|Bank|Sales|1234' <<<"$(inspect "$BACKUPS/$backup")" ||
    fail "the backup lacks the entry"
  run_uninstaller /REMOVEDATA
  return 0
}

# The same failure with the setup's pages: a box names the cause, and the
# setup ends with exit code 2 once its window is closed. The pages are
# clicked through as a user does (Next on the welcome page, Install on the
# folder page, OK in the box, Cancel on the aborted files page).
case_failed_backup_box_names_the_cause() {
  local this="$VORNA_TEST_VERSION_THIS" setup="$VORNA_TEST_SETUP_NEXT"
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept when the backup fails"
  : >"$BACKUPS"

  start_setup_with_pages "$setup"
  local box
  box="$(next_pages_until_box "$setup" "could not back up")"
  [ -n "$box" ] || fail "no box of the setup within 180 s (boxes: $(probe boxes "$(win "$setup")"))"
  grep -qF "Setup could not back up your books first, so it changed nothing: $APP_NAME stays as it was." <<<"$box" ||
    fail "the box does not say that nothing changed: $box"
  grep -qF "The folder $(win "$BACKUPS") cannot be made: " <<<"$box" || fail "the box does not name the cause: $box"
  probe press box "$(win "$setup")" 1 >/dev/null || fail "the box has no OK button"
  cancel_until_ended "$setup" 2 "whose backup failed, after its box was closed"
  expect_installed "$VORNA_TEST_INSTALL_THIS"
  expect_version "$this"
  wait_answer "after the failed setup"
  expect_entry "Kept when the backup fails"
  rm -f "$BACKUPS"
  stop_launcher
  run_uninstaller /REMOVEDATA
  return 0
}

# Outside the user's profile the program folder gets an access list of the
# user and the system alone, whatever its parent allowed; a folder another
# account owns is refused. Wine keeps no access list: it turns the folder's
# own list into the folder's Unix mode and reads the mode back as a list (the
# files inside keep their modes: Wine shows no inheritance), and it shows the
# owner as another account when the Unix owner is another user.
case_chosen_folder_gets_own_access_list() {
  mkdir -p "$INST"
  chmod 0777 "$INST" "$(dirname "$INST")"
  run_setup
  local me acl
  me="$(probe me)"
  [ -n "$me" ] || fail "no SID of this account"
  acl="$(probe dacl "$(win "$INST")")"
  grep -qF "(A;OICI;FA;;;$me)" <<<"$acl" || fail "the user has no full access to the folder: $acl"
  local ace
  for ace in $(grep -o '([^)]*)' <<<"$acl"); do
    case "$ace" in
      "(A;OICI;FA;;;$me)" | "(A;OICI;FA;;;SY)") ;;
      *) fail "another account has access to the folder: $ace in $acl" ;;
    esac
  done
  local mode
  mode="$(stat -c %a "$INST")"
  [ $((8#$mode & 8#007)) -eq 0 ] || fail "the folder is open to other users (mode $mode)"
  run_uninstaller /REMOVEDATA

  # A folder of another account.
  local theirs="$VORNA_TEST_TMP/Their Folder"
  mkdir -p "$theirs"
  chown 65534:65534 "$theirs" || fail "this case needs root to give a folder to another user"
  chmod 0777 "$theirs"
  local saved="$INST" rc=0
  INST="$theirs"
  setup_status "$VORNA_TEST_SETUP" || rc=$?
  expect_eq "$rc" 2 "the exit status of a setup into another account's folder"
  expect_eq "$(ls -A "$theirs")" "" "what the refused setup left in the folder"
  INST="$saved"
  return 0
}

# ---- Damaged books ----


# expect_exact_copy: the backups folder holds one exact copy of the damaged
# books and of their journal under the backups' name form, and nothing
# else; prints the copy's name.
expect_exact_copy() {
  local files copy
  files="$(backup_files)"
  copy="$(grep -xE "$STEM-[0-9]{8}-[0-9]{6}-damaged\.db" <<<"$files" || true)"
  [ -n "$copy" ] && [ "$(wc -l <<<"$copy")" = 1 ] ||
    fail "no single exact copy of the books in the backups folder ($(tr '\n' ' ' <<<"$files"))"
  expect_eq "$(tr '\n' ' ' <<<"$files")" "$copy $copy-journal " "the backups folder"
  cmp -s "$VORNA_TEST_TMP/damaged.db" "$BACKUPS/$copy" || fail "the copy $copy differs from the damaged books"
  cmp -s "$VORNA_TEST_TMP/damaged.db-journal" "$BACKUPS/$copy-journal" ||
    fail "the copy's journal differs from the books' journal as found"
  printf '%s\n' "$copy"
}

# wait_started <log line number> <version>: until the launcher logs its start
# in the background after that line (60 s at most).
wait_started() {
  local from=$1 deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    log_from "$((from + 1))" | grep -qxF "launcher $2 started (--background)" && return 0
    sleep 0.2
  done
  fail "no start of launcher $2 in the background within 60 s (log since: $(log_from "$((from + 1))" | tr '\n' '|'))"
}

# A launcher of this version runs over damaged books (their schema page
# overwritten): once its server has had them (it answers with its recovery
# page, or it ends and the launcher's box stays open), a journal lies beside
# the books, as one left by a write that did not end; both are kept as the
# setup finds them.
run_over_damaged_books() {
  local db="$INST/data/app.db" mark box=""
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept before the damage"
  stop_launcher
  head -c 3000 /dev/zero | tr '\0' '\377' | dd of="$db" bs=1 seek=100 conv=notrunc status=none
  mark="$(log_lines)"
  start_launcher --background
  wait_started "$mark" "$VORNA_TEST_VERSION_THIS"
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    box="$(probe boxes "$(win "$INST")\\$EXE")"
    [ -n "$box" ] && break
    curl -s -o /dev/null --max-time 2 "$PAGE/" && { box="answered"; break; }
    sleep 0.2
  done
  [ -n "$box" ] || fail "neither an answer nor a box of the launcher over damaged books within 60 s"
  head -c 2048 /dev/urandom >"$db-journal"
  cp "$db" "$VORNA_TEST_TMP/damaged.db"
  cp "$db-journal" "$VORNA_TEST_TMP/damaged.db-journal"
}

# A silent upgrade over damaged books keeps their exact copy, says so in the
# setup log, and goes on: the new version is installed and runs.
case_damaged_books_silent_upgrade() {
  local next="$VORNA_TEST_VERSION_NEXT" copy mark
  run_over_damaged_books
  mark="$(log_lines)"
  run_setup_of "$VORNA_TEST_SETUP_NEXT"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  expect_version "$next"
  copy="$(expect_exact_copy)"
  cmp -s "$VORNA_TEST_TMP/damaged.db" "$INST/data/app.db" || fail "the setup changed the damaged books"
  setup_log_has "the books are damaged (database disk image is malformed), an exact copy was kept: $(win "$BACKUPS")\\$copy"
  setup_log_has "the setup goes on with the damaged books"
  wait_started "$mark" "$next"
  stop_launcher
  run_uninstaller /REMOVEDATA
  return 0
}

# After that upgrade the program opens onto its recovery page: the server
# answers with a page that says the books file is damaged.
case_damaged_books_open_the_recovery_page() {
  run_over_damaged_books
  run_setup_of "$VORNA_TEST_SETUP_NEXT"
  expect_exact_copy >/dev/null
  wait_answer "the recovery page after the upgrade over damaged books"
  expect_eq "$(http GET "$PAGE/" "$VORNA_TEST_TMP/page.html")" 200 "the recovery page"
  grep -qi "damaged" "$VORNA_TEST_TMP/page.html" ||
    fail "the page does not say that the books are damaged: $(head -c 400 "$VORNA_TEST_TMP/page.html")"
  stop_launcher
  run_uninstaller /REMOVEDATA
  return 0
}

# Interactively the setup asks, with No as the default; No changes nothing,
# keeps the exact copy and starts the program that ran again.
case_damaged_books_question() {
  local this="$VORNA_TEST_VERSION_THIS" setup="$VORNA_TEST_SETUP_NEXT" mark
  run_over_damaged_books
  mark="$(log_lines)"
  start_setup_with_pages "$setup"
  local box
  box="$(next_pages_until_box "$setup" "Your books look damaged.")"
  [ -n "$box" ] || fail "no question about damaged books within 180 s (boxes: $(probe boxes "$(win "$setup")"))"
  local copy
  copy="$(expect_exact_copy)"
  grep -qF "Your books look damaged. An exact copy was saved as $(win "$BACKUPS")\\$copy. Continue the upgrade?" <<<"$box" ||
    fail "the question does not name the copy $copy: $box"
  grep -qF "database disk image is malformed" <<<"$box" || fail "the question does not give SQLite's words: $box"
  expect_eq "$(probe default "$(win "$setup")")" 7 "the default button of the question (IDNO)"
  probe press box "$(win "$setup")" 7 >/dev/null || fail "the question has no No button"
  cancel_until_ended "$setup" 1 "after No"
  expect_installed "$VORNA_TEST_INSTALL_THIS"
  expect_version "$this"
  expect_eq "$(expect_exact_copy)" "$copy" "the exact copy after No"
  cmp -s "$VORNA_TEST_TMP/damaged.db" "$INST/data/app.db" || fail "the setup changed the damaged books"
  setup_log_has "the setup was cancelled because the books look damaged, nothing was replaced"
  wait_started "$mark" "$this"
  stop_launcher
  run_uninstaller /REMOVEDATA
  return 0
}

# ---- A setup that fails at each step leaves the program as it was ----

ASIDE_DIR="setup-replaced-files"

skip() {
  echo "SKIP: $*"
  exit 77
}

# A script run by the installation's runtime outlives the launcher, as a
# backup does: node.exe stays in use.
fault_refused() {
  case $1 in
    on)
      wine "$INST/runtime/node.exe" -e "setTimeout(() => {}, 150000)" >/dev/null 2>&1 </dev/null &
      HOLDER=$!
      STARTED_PIDS+=("$HOLDER")
      for _ in $(seq 1 300); do
        [ -n "$(pids_with 'node.exe -e setTimeout')" ] && return 0
        sleep 0.1
      done
      fail "the runtime holding script did not start within 30 s" ;;
    check)
      setup_log_has "Setup changed nothing: $(win "$INST")\\runtime\\node.exe is still in use (a backup of the books may still be running)" ;;
    off)
      kill "$HOLDER" 2>/dev/null || true
      local p
      for p in $(pids_with 'node.exe -e setTimeout'); do kill -9 "$p" 2>/dev/null || true; done ;;
  esac
}

# The folder's own access list cannot be changed: an immutable folder
# refuses Wine its change of mode (widened first, so that there is one).
fault_securing() {
  case $1 in
    on)
      chmod 0755 "$INST"
      chattr +i "$INST" 2>/dev/null || skip "this case needs chattr +i (root, and a file system that has it)"
      IMMUTABLE="$INST" ;;
    check)
      setup_log_has "the setup changed nothing: $(win "$INST") could not be made a folder that only this account can change" ;;
    off)
      chattr -i "$INST"
      IMMUTABLE="" ;;
  esac
}

# A file of the program is held open without sharing it for deleting: it
# cannot be moved aside, after those before it in the list were.
fault_replacing() {
  case $1 in
    on)
      local held="$VORNA_TEST_TMP/held.out"
      wine "$VORNA_TEST_PROBE" hold "$(win "$INST/run.js")" 150 >"$held" 2>&1 </dev/null &
      HOLDER=$!
      STARTED_PIDS+=("$HOLDER")
      for _ in $(seq 1 300); do
        grep -q held "$held" && return 0
        sleep 0.1
      done
      fail "run.js could not be held open" ;;
    check)
      grep -qF "the setup changed nothing: $(win "$INST")\\run.js could not be set aside: " <(cut -d' ' -f3- "$INST/data/setup.log") ||
        fail "the setup log does not name run.js: $(cat "$INST/data/setup.log")" ;;
    off)
      kill "$HOLDER" 2>/dev/null || true
      for _ in $(seq 1 300); do
        # The holder's own command line: the server that the setup started
        # again names run.js too.
        [ -z "$(pids_with "hold $(win "$INST/run.js")")" ] && return 0
        sleep 0.1
      done
      fail "the holder of run.js did not end" ;;
  esac
}

# The program folder is a disk that holds the installed version and half of
# another: the new files fill it while the old ones are set aside.
fault_disk_full() {
  case $1 in
    mount)
      local size
      size=$(du -sb "$VORNA_TEST_INSTALL_THIS" | cut -f1)
      size=$(( (size * 3 / 2 + 8 * 1024 * 1024) / 4096 * 4096 ))
      mkdir -p "$INST"
      mount -t tmpfs -o "size=$size" tmpfs "$INST" 2>/dev/null || skip "this case needs to mount a tmpfs (root)"
      MOUNTED="$INST" ;;
    on) ;;
    check)
      setup_log_has "the setup could not write every file of the new version and put the installed one back" ;;
    off) ;;
  esac
}

# failing_upgrade <step>: a running program of this version, an upgrade that
# fails at <step>; afterwards the installed version is whole, no file of the
# new one is left, and the program runs again with its books.
failing_upgrade() {
  local step=$1 this="$VORNA_TEST_VERSION_THIS" mark rc=0
  [ "$step" = disk_full ] && fault_disk_full mount
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept when the setup fails"
  mark="$(log_lines)"
  "fault_$step" on
  setup_status "$VORNA_TEST_SETUP_NEXT" || rc=$?
  "fault_$step" check
  "fault_$step" off
  expect_eq "$rc" 2 "the exit status of a setup that failed at $step"
  expect_installed "$VORNA_TEST_INSTALL_THIS"
  expect_version "$this"
  [ -f "$INST/Uninstall.exe" ] || fail "the installed version lost its uninstaller"
  [ -e "$INST/$ASIDE_DIR" ] && fail "files set aside are left: $(ls -AR "$INST/$ASIDE_DIR")"
  local f extra
  extra="$(comm -13 <(program_files "$VORNA_TEST_INSTALL_THIS") <(program_files "$INST" | grep -vxF Uninstall.exe))"
  expect_eq "$extra" "" "files of the new version left in the folder"
  wait_answer "after the setup failed at $step"
  expect_entry "Kept when the setup fails"
  expect_log_since "$mark" "quit requested by another program" "launcher stopped" "launcher $this started (--background)"
  stop_launcher
  run_uninstaller /REMOVEDATA
  if [ -n "${MOUNTED:-}" ]; then umount "$MOUNTED"; MOUNTED=""; fi
  return 0
}

case_failed_step_refused() { failing_upgrade refused; }
case_failed_step_securing() { failing_upgrade securing; }
case_failed_step_replacing() { failing_upgrade replacing; }
case_failed_step_disk_full() { failing_upgrade disk_full; }

# A file still in use after the launcher ended is waited for: once the
# script that held node.exe has ended, the upgrade goes on and completes.
case_busy_runtime_is_waited_for() {
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  local ended="$VORNA_TEST_TMP/holder.ended"
  ( wine "$INST/runtime/node.exe" -e "setTimeout(() => {}, 8000)" >/dev/null 2>&1 </dev/null; date +%s%N >"$ended" ) &
  STARTED_PIDS+=("$!")
  for _ in $(seq 1 300); do
    [ -n "$(pids_with 'node.exe -e setTimeout')" ] && break
    sleep 0.1
  done
  [ -n "$(pids_with 'node.exe -e setTimeout')" ] || fail "the runtime holding script did not start within 30 s"
  run_setup_of "$VORNA_TEST_SETUP_NEXT"
  local done_at
  done_at="$(date +%s%N)"
  [ -f "$ended" ] || fail "the setup finished while node.exe was still in use"
  [ "$(cat "$ended")" -le "$done_at" ] || fail "the setup finished before node.exe was free"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  wait_answer "after the upgrade"
  stop_launcher
  run_uninstaller /REMOVEDATA
  return 0
}

# With the setup's pages the wait becomes a question in the setup's own
# words (the program's icon is gone by then); Retry, once the script that
# held node.exe has ended, goes on to the end.
case_busy_runtime_box_asks_to_retry() {
  local setup="$VORNA_TEST_SETUP_NEXT"
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  fault_refused on
  start_setup_with_pages "$setup" 240
  local box deadline
  box="$(next_pages_until_box "$setup" "is still in use")"
  [ -n "$box" ] || fail "no box about a file in use within 180 s (boxes: $(probe boxes "$(win "$setup")"))"
  grep -qF "$APP_NAME has stopped, but one of its files is still in use:" <<<"$box" &&
    grep -qF "$(win "$INST")\\runtime\\node.exe" <<<"$box" || fail "the box does not name node.exe: $box"
  grep -qF "A backup of your books may still be running." <<<"$box" || fail "the box does not name a backup: $box"
  grep -qiE "icon|notification area" <<<"$box" && fail "the box points at the icon, which is gone: $box"
  [ -z "$(launcher_pids)" ] || fail "the launcher still runs while the setup asks"
  fault_refused off
  for _ in $(seq 1 300); do
    [ -z "$(pids_with 'node.exe -e setTimeout')" ] && break
    sleep 0.1
  done
  probe press box "$(win "$setup")" 4 >/dev/null || fail "the box has no Retry button"
  local seen=""
  deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    probe texts "$(win "$setup")" >"$VORNA_TEST_TMP/texts.txt" || true
    grep -qF "has been installed on your computer." "$VORNA_TEST_TMP/texts.txt" && { seen=1; break; }
    sleep 0.3
  done
  [ -n "$seen" ] || fail "no finish page within 120 s after Retry (texts: $(tr '\n' '|' <"$VORNA_TEST_TMP/texts.txt"); boxes: $(probe boxes "$(win "$setup")" | tr '\n' '|'))"
  end_setup "$setup"
  expect_installed "$VORNA_TEST_INSTALL_NEXT"
  wait_answer "after the upgrade"
  stop_launcher
  run_uninstaller /REMOVEDATA
  return 0
}

# ---- A setup that is ended part-way leaves a way back ----

ASIDE_DONE_DIR="setup-replaced-files-to-remove"

# The processes whose command line holds both texts (a program and the
# installation it works on: other runs on the machine have programs of the
# same names).
pids_with_both() {
  ps -eo pid=,args= | A="$1" B="$2" awk 'index($0, ENVIRON["A"]) && index($0, ENVIRON["B"]) { print $1 }'
}

# The setup's backup program at work on this installation.
backup_pids() { pids_with_both setup-backup.exe "$(win "$INST")"; }

# moment_reached <moment>: what the folder (or the process list) shows when a
# silent upgrade has come to that moment.
moment_reached() {
  local aside="$INST/$ASIDE_DIR"
  case $1 in
    backup) [ -n "$(backup_pids)" ] ;;
    aside) [ -e "$aside/Uninstall.exe" ] ;;
    unpacking) [ -e "$aside/new-launcher.exe" ] ;;
    swapped) [ -e "$aside/$EXE" ] && [ -e "$INST/$EXE" ] ;;
    writing) [ -e "$aside/$EXE" ] && [ -e "$INST/backup.js" ] ;;
    runtime) [ -e "$aside/$EXE" ] && [ -e "$INST/runtime/node.exe" ] ;;
    written) [ -e "$aside" ] && [ -e "$INST/Uninstall.exe" ] ;;
    removing) [ -e "$INST/$ASIDE_DONE_DIR" ] ;;
    # The launcher it stopped at its start is started again, last of all:
    # a launcher process that did not run when the setup began.
    restart) [ -n "$(launcher_pids | grep -vxF -f <(printf '%s\n' "${LAUNCHERS_BEFORE[@]}" 0))" ] ;;
    *) fail "no moment $1" ;;
  esac
}

# kill_setup_at <moment> <setup>: starts the silent upgrade, ends its process
# with kill -9 once the moment is reached (plus KILL_DELAY_MS, to spread the
# ends over it), and waits until it and the backup program it started have
# ended. Sets KILLED to 1 when the setup was ended, to "" when it had
# finished first.
kill_setup_at() {
  local moment=$1 setup=$2 name pid
  # The whole path: only this run's setup is ended.
  name="$(win "$setup")"
  KILLED=""
  mapfile -t LAUNCHERS_BEFORE < <(launcher_pids)
  rm -f "$VORNA_TEST_TMP/killed.status"
  ( setup_status "$setup"; echo "$?" >"$VORNA_TEST_TMP/killed.status" ) &
  local deadline=$((SECONDS + 180))
  while [ "$SECONDS" -lt "$deadline" ] && [ ! -f "$VORNA_TEST_TMP/killed.status" ]; do
    if moment_reached "$moment"; then
      [ "${KILL_DELAY_MS:-0}" -gt 0 ] && sleep "$(printf '0.%03d' "$KILL_DELAY_MS")"
      for pid in $(pids_with "$name"); do kill -9 "$pid" 2>/dev/null && KILLED=1; done
      break
    fi
    sleep 0.005
  done
  [ "$SECONDS" -lt "$deadline" ] || fail "the upgrade reached neither the moment $moment nor its end within 180 s"
  deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -f "$VORNA_TEST_TMP/killed.status" ] && [ -z "$(pids_with "$name")" ] && [ -z "$(backup_pids)" ] &&
      [ -z "$(pids_with_both backup.js "$(win "$INST")")" ] && return 0
    sleep 0.1
  done
  fail "the ended setup, or the backup it started, still ran 120 s later"
}

# The books are whole and hold the round's entry.
expect_books_whole() {
  local seen
  seen="$(inspect "$INST/data/app.db")"
  grep -qx 'integrity ok' <<<"$seen" || fail "after $1 the books fail the integrity check: $seen"
  grep -qx 'entry 2024-06-30|Kept when the setup is ended|Bank|Sales|1234' <<<"$seen" ||
    fail "after $1 the books lack the entry: $seen"
}

# Until the launcher's server answers or one of its boxes is open (90 s);
# prints "answered" or the box.
answer_or_box() {
  local deadline=$((SECONDS + 90)) box
  while [ "$SECONDS" -lt "$deadline" ]; do
    curl -s -o /dev/null --max-time 2 "$PAGE/" && { echo answered; return 0; }
    box="$(probe boxes "$(win "$INST")\\$EXE")"
    [ -n "$box" ] && { printf '%s\n' "$box"; return 0; }
    sleep 0.2
  done
  echo "nothing"
}

# One round: the running program of this version, an upgrade ended at the
# moment, then the launcher, and where it does not run, the setup again. The
# books are whole throughout; the old or the new version runs at the end,
# after at most one more setup, and the user is told what to do.
killed_setup_round() {
  local moment=$1 next="$VORNA_TEST_VERSION_NEXT" mark seen outcome version
  run_setup_of "$VORNA_TEST_SETUP_THIS"
  start_launcher --background
  wait_answer "the first start"
  add_entry "Kept when the setup is ended"
  kill_setup_at "$moment" "$VORNA_TEST_SETUP_NEXT"
  [ -n "$KILLED" ] || [ -n "${KILL_MAY_MISS:-}" ] || fail "the setup finished before the moment $moment was seen"
  # Ended inside CreateProcess, between the creation of the launcher it
  # starts again and the resumption of that launcher's first thread, the
  # setup leaves that launcher suspended for good, as Windows does: it never
  # runs (no log line, no server, no claim on the session), and is ended as
  # the Task Manager would end it.
  local suspended
  suspended="$(probe end-suspended "$(win "$INST")\\$EXE")" || fail "the probe could not look for suspended launchers"
  expect_books_whole "a setup ended at $moment"
  mark="$(log_lines)"
  [ -f "$INST/$EXE" ] || fail "after a setup ended at $moment there is no launcher in the folder: $(ls -A "$INST")"
  start_launcher --background
  seen="$(answer_or_box)"
  if [ "$seen" = answered ]; then
    version="$(probe version "$(win "$INST/$EXE")")"
    [ -e "$INST/$ASIDE_DIR" ] && fail "the launcher ran with files left aside after $moment"
    if [ "$version" = "$next" ]; then expect_installed "$VORNA_TEST_INSTALL_NEXT"; else
      expect_eq "$version" "$VORNA_TEST_VERSION_THIS" "the version that runs after $moment"
      expect_installed "$VORNA_TEST_INSTALL_THIS"
    fi
    outcome="$version runs"
  else
    grep -qF "$APP_NAME could not start:" <<<"$seen" && grep -qF "Run the setup of $APP_NAME again" <<<"$seen" ||
      fail "after a setup ended at $moment the launcher neither ran nor asked for the setup (it showed: $seen)"
    grep -qF "could not start: its installation is incomplete: a setup ended before it had finished and left $(win "$INST")\\$ASIDE_DIR" \
      <(log_from "$((mark + 1))") || fail "the launcher log does not say why it did not start: $(log_from "$((mark + 1))" | tr '\n' '|')"
    probe press box "$(win "$INST")\\$EXE" 1 >/dev/null || fail "the launcher's box has no OK button"
    wait_launcher_gone
    run_setup_of "$VORNA_TEST_SETUP_NEXT"
    setup_log_has "a setup that did not finish had left the installed files in $(win "$INST")\\$ASIDE_DIR: they are back in their places"
    expect_installed "$VORNA_TEST_INSTALL_NEXT"
    [ -e "$INST/$ASIDE_DIR" ] || [ -e "$INST/$ASIDE_DONE_DIR" ] && fail "the setup run again left $(ls -A "$INST")"
    expect_books_whole "the setup run again"
    start_launcher --background
    wait_answer "after the setup run again ($moment)"
    outcome="box, then $next after one more setup"
  fi
  expect_entry "Kept when the setup is ended"
  local how="killed ${KILL_DELAY_MS:-0} ms after it"
  [ -n "$KILLED" ] || how="the setup had finished first"
  [ "$suspended" = 0 ] || how="$how; the launcher it was starting stayed suspended and was ended"
  echo "round: ended at $moment ($how): $outcome"
  stop_launcher
  run_uninstaller /REMOVEDATA
  rm -rf "$BACKUPS"
  return 0
}

# killed_setup_<moment>: one round, which fails when the setup finished
# before the moment was seen. killed_setup_campaign: every moment,
# VORNA_TEST_KILL_ROUNDS times, each round after the first ended
# a random 0 to 400 ms after the moment was seen; a round whose setup
# finished first says so in its line and still checks the result.
KILL_MOMENTS=(backup aside unpacking swapped writing runtime written removing restart)
case_killed_setup_campaign() {
  local r m
  [ -n "${VORNA_TEST_KILL_ROUNDS:-}" ] || skip "the campaign runs when VORNA_TEST_KILL_ROUNDS gives its rounds"
  KILL_MAY_MISS=1
  for r in $(seq 1 "$VORNA_TEST_KILL_ROUNDS"); do
    for m in "${KILL_MOMENTS[@]}"; do
      KILL_DELAY_MS=$(( (r == 1) ? 0 : RANDOM % 400 ))
      killed_setup_round "$m"
    done
  done
}
for m in "${KILL_MOMENTS[@]}"; do eval "case_killed_setup_$m() { killed_setup_round $m; }"; done

# ---- An uninstallation a script waits for ----

# The commands the guide gives: the uninstaller copied out of the folder and
# run with _?=<folder>, so that the script waits for it and reads its exit
# code; the copy is removed afterwards. Writes the exit code to
# $VORNA_TEST_TMP/uninstall.code.
scripted_uninstall() {
  local bat="$VORNA_TEST_TMP/uninstall.bat"
  {
    printf 'copy /y "%s\\Uninstall.exe" "%%TEMP%%\\VORNA-Uninstall.exe"\r\n' "$(win "$INST")"
    printf '"%%TEMP%%\\VORNA-Uninstall.exe" /S %s _?=%s\r\n' "$*" "$(win "$INST")"
    printf 'echo %%errorlevel%% > "%s"\r\n' "$(win "$VORNA_TEST_TMP/uninstall.code")"
    printf 'del "%%TEMP%%\\VORNA-Uninstall.exe"\r\n'
  } >"$bat"
  rm -f "$VORNA_TEST_TMP/uninstall.code"
  timeout 180 wine cmd /c "$(win "$bat")" >"$VORNA_TEST_TMP/uninstall.out" 2>&1 </dev/null ||
    fail "the uninstall script ended with status $? ($(cat "$VORNA_TEST_TMP/uninstall.out"))"
  [ -f "$VORNA_TEST_TMP/uninstall.code" ] || fail "the uninstall script wrote no exit code"
  tr -d '\r ' <"$VORNA_TEST_TMP/uninstall.code"
}

# The script reads 0 once everything is gone, and 2 when the uninstaller
# refused (a file of the program still in use), with the cause in the setup
# log. "Remove my books and logs" takes the copies of the books the program
# made and its temporary folder too.
case_scripted_uninstall_waits() {
  run_setup
  mkdir -p "$INST/data/server-temp"
  local f made=(app.db app.db-journal app.db-wal app-old.db app-old.db-journal launcher.log server.log
    server-errors.log setup.log app-damaged-20260312-164502.db app-damaged-20260312-164502.db-journal
    app-before-restore-20260312-170000.db app-before-restore-20260312-170000-2.db server-temp/restore-1f2e.db)
  for f in "${made[@]}"; do echo "$f" >"$INST/data/$f"; done

  fault_refused on
  expect_eq "$(scripted_uninstall /REMOVEDATA)" 2 "the exit code the script read while node.exe was in use"
  fault_refused off
  expect_installed
  [ -f "$INST/data/app.db" ] || fail "the refused uninstallation removed the books"
  setup_log_has "the uninstallation changed nothing: $(win "$INST")\\runtime\\node.exe is still in use (a backup of the books may still be running)"

  expect_eq "$(scripted_uninstall /REMOVEDATA)" 0 "the exit code the script read"
  # Read as the script ended, with no wait: it waited for the uninstaller.
  [ -e "$INST" ] && fail "the folder was still there when the script ended: $(ls -AR "$INST")"
  expect_program_removed
  [ -z "$(pids_with "_?=$(win "$INST")")" ] || fail "an uninstaller still runs after the script ended"
  return 0
}

name="${1:?usage: setup_test.sh <case>}"
declare -F "case_$name" >/dev/null || fail "no case $name"
fresh_tmp
redirect_documents
"case_$name"
echo "PASS: $name"
rm -rf "$VORNA_TEST_TMP"
