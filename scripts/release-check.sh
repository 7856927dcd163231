#!/usr/bin/env bash
# Checks the release command end to end (about 5 minutes; not part of
# scripts/test.sh):
#
# 1. Reproducible: two clean clones of the last commit, in folders of
#    different names and depths, built one after the other, give the same
#    launcher, setup and uninstaller, byte for byte.
# 2. Signed: with a throw-away self-signed certificate (made here with
#    openssl), the three files pass `osslsigncode verify`, a copy of each with
#    one byte changed fails it, and the password appears in no output.
#    The signed setup, run under Wine, installs the signed launcher and writes
#    the signed uninstaller.
# 3. Without a certificate the files carry no signature and the command says
#    so.
#
# Uncommitted changes are not part of the check: it builds the last commit.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
keep="${VORNA_CHECK_DIR:-}"
tmp="${keep:-$(mktemp -d)}"
[ -n "$keep" ] || trap 'rm -rf "$tmp"' EXIT
rm -rf "$tmp"/* 2>/dev/null || true
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

one_release() {  # <clone folder> <release folder> [env...]
  local clone="$1" rel="$2"
  shift 2
  git clone -q --no-hardlinks "$ROOT" "$clone"
  (cd "$clone" && env "$@" VORNA_RELEASE_DIR="$rel" scripts/release.sh >"$rel.out" 2>&1) ||
    { cat "$rel.out"; echo "the release command failed in $clone"; exit 1; }
}

echo "== two unsigned releases from clones in different folders"
one_release "$tmp/a" "$tmp/release-a"
sleep 2  # another second on every clock, whatever the build took
one_release "$tmp/second clone/b b" "$tmp/release-b"
grep -q "NOT SIGNED" "$tmp/release-a.out" && pass "an unsigned release says so" ||
  fail "the unsigned release does not say that it is unsigned"
(cd "$tmp/release-a/files" && ls *.exe) >"$tmp/names"
[ "$(wc -l <"$tmp/names")" -eq 3 ] || fail "expected three release files, got: $(tr '\n' ' ' <"$tmp/names")"
while IFS= read -r f; do
  if cmp -s "$tmp/release-a/files/$f" "$tmp/release-b/files/$f"; then
    pass "$f is the same in both builds ($(stat -c %s "$tmp/release-a/files/$f") bytes)"
  else
    fail "$f differs between the builds: $(cmp "$tmp/release-a/files/$f" "$tmp/release-b/files/$f" | head -1)"
  fi
  if osslsigncode verify -in "$tmp/release-a/files/$f" >/dev/null 2>&1; then
    fail "$f has a signature although no certificate was given"
  fi
  for dir in "$tmp/a" "$tmp/second clone/b b" "$tmp/release-a"; do
    if grep -q -a -F "$dir" "$tmp/release-a/files/$f"; then fail "$f names the folder $dir"; fi
  done
done <"$tmp/names"

echo "== a signed release with a throw-away certificate"
certs="$tmp/certs"
mkdir -p "$certs"
chmod 700 "$certs"
password="pw-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
( umask 077; printf '%s' "$password" >"$certs/pass" )
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certs/key.pem" -out "$certs/cert.pem" \
  -days 2 -subj "/CN=VORNA Throw-away Test Signer" \
  -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
openssl pkcs12 -export -inkey "$certs/key.pem" -in "$certs/cert.pem" -out "$certs/test.pfx" \
  -passout "file:$certs/pass" >/dev/null 2>&1
rm -rf "$tmp/a/build"
(cd "$tmp/a" && VORNA_SIGN_PFX="$certs/test.pfx" VORNA_SIGN_PASSWORD="$password" \
   VORNA_RELEASE_DIR="$tmp/release-signed" scripts/release.sh >"$tmp/release-signed.out" 2>&1) ||
  { cat "$tmp/release-signed.out"; echo "the signed release failed"; exit 1; }
grep -q "NOT SIGNED" "$tmp/release-signed.out" && fail "the signed release says it is unsigned"
if grep -r -q -a -F "$password" "$tmp/release-signed.out" "$tmp/release-signed"/*.log; then
  fail "the password appears in the release command's output or logs"
fi
while IFS= read -r f; do
  file="$tmp/release-signed/files/$f"
  if osslsigncode verify -CAfile "$certs/cert.pem" -in "$file" >"$tmp/verify.out" 2>&1 &&
     grep -q "Signature verification: ok" "$tmp/verify.out"; then
    pass "$f: signature verified"
  else
    fail "$f: signature not verified"; cat "$tmp/verify.out"
  fi
  # One byte changed in the middle of the signed content.
  bad="$tmp/bad-$f"
  cp "$file" "$bad"
  size=$(stat -c %s "$bad")
  at=$((size / 3))
  byte=$(od -An -j "$at" -N1 -tu1 "$bad" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$bad" bs=1 seek="$at" conv=notrunc status=none
  cmp -s "$file" "$bad" && fail "the copy of $f was not changed"
  if osslsigncode verify -CAfile "$certs/cert.pem" -in "$bad" >/dev/null 2>&1; then
    fail "$f with one byte changed still verifies"
  else
    pass "$f with one byte changed fails verification"
  fi
done <"$tmp/names"
# Signing is reproducible too: the same file signed twice with the same
# certificate at the same SOURCE_DATE_EPOCH gives the same bytes.
for n in 1 2; do
  cp "$tmp/release-a/files/VORNA Accounting.exe" "$tmp/twice-$n.exe"
  VORNA_SIGN_PFX="$certs/test.pfx" VORNA_SIGN_PASSWORD="$password" SOURCE_DATE_EPOCH=1700000000 \
    "$ROOT/scripts/sign.sh" "$tmp/twice-$n.exe" >/dev/null
done
if cmp -s "$tmp/twice-1.exe" "$tmp/twice-2.exe"; then
  pass "signing the same file twice gives the same bytes"
else
  fail "signing the same file twice gives different bytes"
fi

# What the signed setup installs, under Wine (a prefix and an Xvfb display of
# its own): the launcher and the uninstaller it writes are the signed release
# files, byte for byte.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export VORNA_DISPLAY=":$(head -1 "$tmp/display")" VORNA_WINEPREFIX="$tmp/prefix"
source "$ROOT/scripts/wine-env.sh"
vorna_prefix_up
target="$tmp/installed"
setup=("$tmp/release-signed/files/"*-Setup-*.exe)
wine "${setup[0]}" /S "/D=$(winepath -w "$target")" </dev/null >"$tmp/setup.out" 2>&1 || true
wineserver -w
wineserver -k >/dev/null 2>&1 || true
kill "$xvfb" 2>/dev/null || true
for f in "VORNA Accounting.exe" Uninstall.exe; do
  if cmp -s "$target/$f" "$tmp/release-signed/files/$f"; then
    pass "the setup installs the signed $f"
  else
    fail "the setup's $f is not the signed release file"
  fi
done

echo "$failures failed"
[ "$failures" -eq 0 ]
