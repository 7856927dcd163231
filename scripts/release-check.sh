#!/usr/bin/env bash
# Checks the release command end to end (about 4 minutes; not part of
# scripts/test.sh):
#
# 1. Reproducible: two clean clones of the last commit, in folders of
#    different names and depths, built one after the other, give the same
#    launcher, setup and uninstaller, byte for byte.
# 2. Signed: with a throw-away self-signed certificate (made here with
#    openssl), the three files pass `osslsigncode verify`, a copy of each with
#    one byte changed fails it, and the password appears in no output.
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
# The launcher inside the signed setup is the signed one: the setup packs the
# installation folder after the launcher in it was signed.
if osslsigncode verify -CAfile "$certs/cert.pem" -in "$tmp/a/build/release/build/install/VORNA Accounting.exe" >/dev/null 2>&1 ||
   osslsigncode verify -CAfile "$certs/cert.pem" -in "$tmp/release-signed/build/install/"*.exe >/dev/null 2>&1; then
  pass "the launcher that the setup installs is signed"
else
  fail "the launcher that the setup installs is not signed"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
