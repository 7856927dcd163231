#!/usr/bin/env bash
# Makes the release files from the sources of this clone:
#
#   <out>/files/VORNA Accounting.exe               the launcher
#   <out>/files/VORNA-Accounting-Setup-<ver>.exe   the setup
#   <out>/files/Uninstall.exe                      the uninstaller the setup writes
#   <out>/files/SHA256SUMS
#
# <out> is $VORNA_RELEASE_DIR, by default build/release. The files are signed
# with Authenticode when a certificate is given: VORNA_SIGN_PFX (a PKCS#12
# file) and VORNA_SIGN_PASSWORD (see scripts/sign.sh); without one they are
# left unsigned, and the script says so. Times in the files come from the last
# commit (SOURCE_DATE_EPOCH), so the same commit gives the same bytes.
set -euo pipefail
set +x
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
out="${VORNA_RELEASE_DIR:-$ROOT/build/release}"

"$ROOT/scripts/setup.sh" >/dev/null || exit 1
command -v osslsigncode >/dev/null || { echo "osslsigncode is missing (Debian package osslsigncode)"; exit 1; }

export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}"
# Anything the tools might take from the machine or the user.
export TZ=UTC LC_ALL=C.UTF-8

sign_tool=""
if [ -n "${VORNA_SIGN_PFX:-}" ]; then
  [ -r "$VORNA_SIGN_PFX" ] || { echo "Cannot read the certificate VORNA_SIGN_PFX=$VORNA_SIGN_PFX"; exit 1; }
  sign_tool="$ROOT/scripts/sign.sh"
  echo "Signing with the certificate in $VORNA_SIGN_PFX"
fi

rm -rf "$out"
mkdir -p "$out/files"
build="$out/build"
cmake -S "$ROOT" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVORNA_TESTS=OFF -DVORNA_SIGN_TOOL="$sign_tool" >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log"; exit 1; }
cmake --build "$build" --target installer -j "$JOBS" >"$out/build.log" 2>&1 ||
  { tail -50 "$out/build.log"; exit 1; }

setup=("$build"/*-Setup-*.exe)
launcher=("$build"/install/*.exe)
[ -f "${setup[0]}" ] && [ -f "${launcher[0]}" ] && [ -f "$build/Uninstall.exe" ] ||
  { echo "The build made no launcher, setup or uninstaller"; exit 1; }
cp "${launcher[0]}" "${setup[0]}" "$build/Uninstall.exe" "$out/files/"
(cd "$out/files" && sha256sum -- *.exe >SHA256SUMS)

echo "Release files in $out/files:"
cat "$out/files/SHA256SUMS"
if [ -n "$sign_tool" ]; then
  echo "Signed (Authenticode, SHA-256; signing time $SOURCE_DATE_EPOCH)."
else
  echo "NOT SIGNED: no certificate was given (set VORNA_SIGN_PFX and VORNA_SIGN_PASSWORD)."
fi
