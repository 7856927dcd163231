#!/usr/bin/env bash
# The setup program under Wine: a silent installation into a scratch folder, the
# installed server at work, and silent uninstallations.
#
#   setup_test.sh <case>
#   VORNA_TEST_SETUP     the setup program
#   VORNA_TEST_INSTALL   the build's installation folder (what the setup must hold)
#   VORNA_TEST_APP_NAME  the display name, VORNA_TEST_EXE the launcher's file name
#   VORNA_TEST_NODE, VORNA_TEST_TMP (see wine_node.sh), VORNA_TEST_PORT
source "$(dirname "${BASH_SOURCE[0]}")/../runtime/wine_node.sh"

APP_NAME="$VORNA_TEST_APP_NAME"
EXE="$VORNA_TEST_EXE"
LINK_NAME="${EXE%.exe}"
PORT="${VORNA_TEST_PORT:-3198}"
# A folder name with a space, as under "Program Folder".
INST="$VORNA_TEST_TMP/Program Folder/$APP_NAME"
UNINSTALL_KEY="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$APP_NAME"
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

[ -f "$VORNA_TEST_SETUP" ] || fail "no setup program at $VORNA_TEST_SETUP (target 'installer')"

# The program's files as the build assembled them, relative to the folder.
program_files() { (cd "$VORNA_TEST_INSTALL" && find . -path ./data -prune -o -type f -print | sed 's|^\./||' | sort); }

# NSIS takes /D= only last and unquoted, which `wine prog args` cannot give
# for a path with a space: a batch file passes the command line as written.
run_setup() {
  local bat="$VORNA_TEST_TMP/setup.bat"
  printf '"%s" /S %s /D=%s\r\nexit /b %%errorlevel%%\r\n' "$(win "$VORNA_TEST_SETUP")" "$*" "$(win "$INST")" >"$bat"
  timeout 180 wine cmd /c "$(win "$bat")" >"$VORNA_TEST_TMP/setup.out" 2>&1 </dev/null ||
    fail "the setup ended with status $?"
  [ -f "$INST/Uninstall.exe" ] || fail "no Uninstall.exe after the setup"
}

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
}

set_run_value() {
  RUN_VALUE_SET=1
  wine reg add "$RUN_KEY" /v "$APP_NAME" /d "$1" /f >/dev/null 2>&1 </dev/null
}

expect_installed() {
  local f
  while read -r f; do
    cmp -s "$VORNA_TEST_INSTALL/$f" "$INST/$f" || fail "$f is missing or differs from the build's"
  done < <(program_files)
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

# Install, keep books with the installed runtime, uninstall (books kept),
# install again (books found), uninstall with /REMOVEDATA (nothing left).
case_lifecycle() {
  run_setup
  expect_installed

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

  run_setup
  local other='"C:\Other Place\VORNA Accounting.exe" --background'
  set_run_value "$other"
  run_uninstaller
  expect_eq "$(reg_value "$RUN_KEY" "$APP_NAME")" "$other" "the Run value of another installation"
  wine reg delete "$RUN_KEY" /v "$APP_NAME" /f >/dev/null 2>&1 </dev/null
  return 0
}

name="${1:?usage: setup_test.sh <case>}"
declare -F "case_$name" >/dev/null || fail "no case $name"
fresh_tmp
"case_$name"
echo "PASS: $name"
rm -rf "$VORNA_TEST_TMP"
