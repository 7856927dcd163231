#!/usr/bin/env bash
# Signs one Windows executable in place with Authenticode (osslsigncode):
#
#   VORNA_SIGN_PFX       the certificate and its private key, a PKCS#12 file
#   VORNA_SIGN_PASSWORD  its password (may be empty)
#   SOURCE_DATE_EPOCH    the signing time written into the signature (the time
#                        of the last commit in a release), so that signing the
#                        same file with the same certificate gives the same bytes
#
# The password reaches osslsigncode through a file only this user can read,
# never on a command line (which every user sees in ps) and never in output.
set -euo pipefail
set +x
file="${1:?usage: sign.sh FILE}"
: "${VORNA_SIGN_PFX:?no certificate (VORNA_SIGN_PFX)}"
[ -r "$VORNA_SIGN_PFX" ] || { echo "sign.sh: cannot read the certificate $VORNA_SIGN_PFX" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
( umask 077; printf '%s' "${VORNA_SIGN_PASSWORD-}" >"$work/pass" )

args=(sign -pkcs12 "$VORNA_SIGN_PFX" -readpass "$work/pass" -h sha256
      -n "${VORNA_SIGN_DESCRIPTION:-VORNA Accounting}")
[ -n "${SOURCE_DATE_EPOCH:-}" ] && args+=(-time "$SOURCE_DATE_EPOCH")
if ! osslsigncode "${args[@]}" -in "$file" -out "$work/signed" >"$work/log" 2>&1; then
  echo "sign.sh: signing $file failed:" >&2
  cat "$work/log" >&2
  exit 1
fi
mv -f "$work/signed" "$file"
echo "signed $file"
