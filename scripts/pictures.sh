#!/usr/bin/env bash
# Makes the pictures of the user's guide (docs/user-guide.md) from the built
# program, under Wine: the tray icon at 100 % and 200 %, its open menu, the
# program's page with a few entries, its Backup & Restore part, the page that
# damaged books open onto, each message box the program shows, and the pages
# of the setup (a first installation, an upgrade, its refusal and its question
# over damaged books) and of the uninstaller. Each box is brought about by its
# real cause (a folder where the books belong, a missing runtime, a Documents
# folder that cannot take the backups folder, damaged books, no books at all).
#
#   scripts/pictures.sh [<folder>]   writes the pictures to <folder> (default: docs/pictures)
#
# VORNA_PICTURES_DISPLAY=:N takes that X display instead of a free one;
# VORNA_PICTURES_USER names the Windows user of the pictures (default: anna).
#
# It installs what is missing and builds what it needs first (scripts/setup.sh,
# the preset windows), unless VORNA_PICTURES_BUILD names a build folder to take
# as it is (the picture test does). It has a Wine prefix and an X display of
# its own (<build>/wineprefix-pictures): the icon at 200 % needs a wineserver
# that starts at 192 dpi, and the installation it makes lies where the setup
# puts it for a user, so the paths in the pictures are those a user sees.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(realpath -m "${1:-$ROOT/docs/pictures}")"

if [ -n "${VORNA_PICTURES_BUILD:-}" ]; then
  BUILD="$VORNA_PICTURES_BUILD"
else
  "$ROOT/scripts/setup.sh" || exit 1
  BUILD="$ROOT/build/windows"
  if [ ! -f "$BUILD/build.ninja" ]; then
    (cd "$ROOT" && cmake --preset windows >/dev/null) || { echo "configure failed: preset windows"; exit 1; }
  fi
  cmake --build "$BUILD" --target pictures_deps installer setup_next -j "${JOBS:-$(nproc)}" ||
    { echo "build failed: the pictures' programs or the setup"; exit 1; }
fi
[ -f "$BUILD/pictures.env" ] || { echo "no $BUILD/pictures.env: the build has no picture programs"; exit 1; }
source "$BUILD/pictures.env"
for f in "$VORNA_PICTURES_LAUNCHER" "$VORNA_PICTURES_TAKER" "$VORNA_PICTURES_SETUP" "$VORNA_PICTURES_SETUP_NEXT" \
  "$VORNA_PICTURES_KEEPER"; do
  [ -f "$f" ] || { echo "not built: $f"; exit 1; }
done

work="${VORNA_PICTURES_WORK:-$BUILD/pictures-work}"
rm -rf "$work"
mkdir -p "$work" "$OUT"

# Wine names the user's profile folder after $USER: the pictures show a
# plain user's paths (C:\Users\anna\...), not those of whoever runs this.
export USER="${VORNA_PICTURES_USER:-anna}" LOGNAME="${VORNA_PICTURES_USER:-anna}"
export VORNA_WINEPREFIX="$BUILD/wineprefix-pictures"
if [ -f "$VORNA_WINEPREFIX/.vorna-ready" ] && [ ! -d "$VORNA_WINEPREFIX/drive_c/Users/$USER" ]; then
  rm -rf "$VORNA_WINEPREFIX"  # made for another user, or before the profiles were renamed
fi
source "$ROOT/scripts/wine-env.sh"
if [ -n "${VORNA_PICTURES_DISPLAY:-}" ]; then
  # A display given on a shared machine; Xvfb is started on it if needed.
  export DISPLAY="$VORNA_PICTURES_DISPLAY" VORNA_DISPLAY="$VORNA_PICTURES_DISPLAY"
  vorna_display_up || exit 1
  trap 'vorna_wine_down' EXIT
else
  vorna_own_display "$work" || exit 1
fi
if [ ! -f "$WINEPREFIX/.vorna-ready" ]; then
  vorna_prefix_up || exit 1
  # Wine keeps the profiles in C:\users; Windows calls the folder C:\Users.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList' /v ProfilesDirectory \
    /t REG_EXPAND_SZ /d '%SystemDrive%\Users' /f >>"$WINEPREFIX.setup.log" 2>&1 </dev/null ||
    { echo "the profiles' folder could not be named Users in $WINEPREFIX"; exit 1; }
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  mv "$WINEPREFIX/drive_c/users" "$WINEPREFIX/drive_c/Users"
fi
# Wine's own fonts (package fonts-wine): Marlett draws the title bars'
# buttons (without it they show as the letters "0 1 r") and Tahoma is the
# dialogs' font. Debian's Wine does not load them from /usr/share/wine/fonts
# here, but does from the prefix's Fonts folder.
for f in marlett.ttf tahoma.ttf tahomabd.ttf; do
  cp "/usr/share/wine/fonts/$f" "$WINEPREFIX/drive_c/windows/Fonts/$f" ||
    { echo "no /usr/share/wine/fonts/$f: scripts/setup.sh installs it (package fonts-wine)"; exit 1; }
done
# The desktop's shell: a taskbar across the screen with a Start button and
# the notification area at its right end, as on Windows.
wine reg add 'HKCU\Software\Wine\Explorer\Desktops\Default' /v EnableShell /t REG_DWORD /d 1 /f \
  >>"$WINEPREFIX.setup.log" 2>&1 </dev/null || { echo "the desktop's taskbar could not be turned on"; exit 1; }

log="$work/wine.log"
# A wineserver at the given dpi, with the virtual desktop up.
wine_at() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >>"$log" 2>&1 </dev/null
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p >/dev/null 2>&1 || true
  wine cmd /c exit >>"$log" 2>&1 </dev/null
  vorna_desktop_keeper "$VORNA_PICTURES_KEEPER"
}
wine_at 96

win_env() { wine cmd /c echo "%$1%" 2>>"$log" </dev/null | tr -d '\r'; }
programs="$(win_env LOCALAPPDATA)\\Programs\\$VORNA_PICTURES_APP_NAME"
INST="$(winepath -u "$programs" 2>>"$log")"
DOCS="$(winepath -u "$(win_env USERPROFILE)\\Documents" 2>>"$log")"
# A new prefix links Documents to the Linux home folder: the pictures' backups
# belong in the prefix.
if [ -L "$DOCS" ]; then rm "$DOCS"; fi
mkdir -p "$DOCS"
BACKUPS="$DOCS/$VORNA_PICTURES_APP_NAME Backups"
rm -rf "$INST" "$BACKUPS"
EXE="$INST/$VORNA_PICTURES_APP_NAME.exe"
URL="http://localhost:$VORNA_PICTURES_PORT"

take() {  # picture_taker <mode> <args...>
  VORNA_PICTURES_INSTALL="$programs" VORNA_TEST_ARTIFACTS="$work" VORNA_TEST_PORT="$VORNA_PICTURES_PORT" \
    VORNA_TEST_APP_NAME_HEX="$(printf %s "$VORNA_PICTURES_APP_NAME" | od -An -tx1 | tr -d ' \n')" \
    VORNA_TEST_TMP="$work/tmp" wine "$VORNA_PICTURES_TAKER" "$@" </dev/null 2>>"$log"
}
launcher() { wine "$EXE" "$@" </dev/null >>"$log" 2>&1; }
step() { echo "pictures: $*"; }

step "the setup's pages"
setup_exe="$(winepath -w "$VORNA_PICTURES_SETUP" 2>>"$log")"
take setup "$setup_exe" setup-welcome.png setup-folder.png setup-finish.png
# The setup installed the product; its launcher gives way to the pictures' one
# (another port, the same texts).
cp "$VORNA_PICTURES_LAUNCHER" "$EXE"

step "the tray icon and its menu, the server running"
take tray tray-icon.png tray-menu.png
post() {  # <date> <description> <debit> <credit> <amount>
  curl -sf -o /dev/null --max-time 10 -H 'Content-Type: application/json' \
    -d "{\"date\":\"$1\",\"description\":\"$2\",\"debit\":\"$3\",\"credit\":\"$4\",\"amount\":\"$5\"}" \
    "http://127.0.0.1:$VORNA_PICTURES_PORT/api/entries" || { echo "the server refused an entry: $2"; exit 1; }
}
post 2026-03-02 "Office rent March" Rent Bank 950.00
post 2026-03-05 "Cash sale, market stall" Cash Sales 120.50
post 2026-03-09 "Printer paper" Supplies Cash 18.90
post 2026-03-12 "Invoice 1043 paid" Bank Sales 640.00

step "the program's page"
sandbox=""
[ "$(id -u)" = 0 ] && sandbox=--no-sandbox
profile="$(mktemp -d)"
timeout 90 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync $sandbox --user-data-dir="$profile" --hide-scrollbars \
  --screenshot="$work/page.png" --window-size=1000,1460 "$URL/" >>"$log" 2>&1 </dev/null
rm -rf "$profile"
echo "page.png 0 0 1000 1460" >>"$work/crops.txt"

step "the backup boxes"
take boxes --backup -- backup-saved.png
# A file where the backups folder belongs: the folder cannot be made.
rm -rf "$BACKUPS"
: >"$BACKUPS"
take boxes --backup -- backup-failed.png
launcher --stop

step "the setup's refusal"
# The same cause stops the setup's backup of the books before an upgrade.
take refused "$setup_exe" setup-refused.png
rm -f "$BACKUPS"

step "the setup's question over damaged books"
# 3000 bytes of 0xFF past the header: SQLite calls the books malformed. The
# setup keeps an exact copy and asks; No changes nothing.
cp "$INST/data/app.db" "$work/good.db"
head -c 3000 /dev/zero | tr '\0' '\377' | dd of="$INST/data/app.db" bs=1 seek=100 conv=notrunc status=none
take damaged "$setup_exe" setup-damaged-books.png
mv "$work/good.db" "$INST/data/app.db"
rm -f "$BACKUPS"/*-damaged.db*

step "the box for no books"
mv "$INST/data/app.db" "$work/app.db"
take boxes --backup -- backup-no-books.png

step "the server's failure boxes"
# A folder where the books belong: the server stops at once, and never
# answers. (Damaged books open onto the recovery page instead.)
mkdir "$INST/data/app.db"
take boxes --background -- box-stopped.png box-could-not-start.png
launcher --stop
rmdir "$INST/data/app.db"
mv "$work/app.db" "$INST/data/app.db"
mv "$INST/runtime/node.exe" "$work/node.exe"
take boxes --background -- box-engine-missing.png
launcher --stop
mv "$work/node.exe" "$INST/runtime/node.exe"

step "the uninstaller's pages"
take uninstall "$programs\\Uninstall.exe" uninstall-confirm.png uninstall-data.png

step "the tray icon at 200 %"
wine_at 192
take tray tray-icon-200.png
launcher --stop
wine_at 96

step "Backup & Restore, and the page for damaged books"
# The server alone, with the page's entries, then with books that are not a
# database; page_shot.js takes the part of the page the guide shows.
serve() {
  HOST=127.0.0.1 PORT="$VORNA_PICTURES_PORT" DATA_DIR="$(winepath -w "$INST/data" 2>>"$log")" \
    wine "$INST/runtime/node.exe" "$(winepath -w "$INST/run.js" 2>>"$log")" >>"$log" 2>&1 </dev/null &
  server=$!
  for _ in $(seq 1 300); do curl -s -o /dev/null --max-time 2 "$URL/" && return 0; sleep 0.1; done
  echo "the server did not answer on $URL"; exit 1
}
shot() {  # <selector> <picture>
  local size
  size=$(node "$ROOT/tests/wine/pictures/page_shot.js" "$URL/" "$1" 1000 "$work/$2" 2>>"$log") ||
    { echo "page_shot.js failed for $2; see $log"; exit 1; }
  echo "$2 0 0 $size" >>"$work/crops.txt"
}
serve
shot '#backup-restore' backup-restore.png
kill -9 "$server"; wait "$server" 2>/dev/null || true
mv "$INST/data/app.db" "$work/app.db"
echo "These are not the books." >"$INST/data/app.db"
serve
shot body recovery-page.png
kill -9 "$server"; wait "$server" 2>/dev/null || true
rm -f "$INST/data"/app-damaged-*
mv "$work/app.db" "$INST/data/app.db"

step "the upgrade's finish page"
# Last, since it leaves the next version installed: the setup of the version
# after this one over the installation with its books names that version and
# the backup it made.
take upgrade "$(winepath -w "$VORNA_PICTURES_SETUP_NEXT" 2>>"$log")" setup-upgrade-finish.png

# Each picture cut to the thing it shows, in a palette of its own.
while read -r file x y w h; do
  convert "$work/$file" -crop "${w}x${h}+${x}+${y}" +repage -strip +dither -colors 96 "PNG8:$OUT/$file"
done <"$work/crops.txt"
echo "pictures: $(wc -l <"$work/crops.txt") written to $OUT"
