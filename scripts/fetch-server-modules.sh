#!/usr/bin/env bash
# Makes sure the npm packages that the bookkeeping server uses (the ones
# pinned in server-app/package-lock.json) are in the download cache, checked,
# and prints the path of their node_modules folder.
#
#   VORNA_CACHE   the download cache (default: ~/.cache/vorna-launcher)
#
# `npm ci` installs exactly what the lock file names and refuses a tarball
# whose hash is not the one the lock file pins. The folder is kept under the
# lock file's own hash, so a change of a pin is another folder, and a build
# never fetches anything once its folder is there. A list of the installed
# files' hashes, written after the install, is checked at every run, so a
# changed or half-removed cache is noticed; the server fetches nothing when it
# runs.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
APP="$ROOT/server-app"
cache="${VORNA_CACHE:-$HOME/.cache/vorna-launcher}"

die() { echo "fetch-server-modules: $*" >&2; exit 1; }

[ -f "$APP/package-lock.json" ] || die "$APP/package-lock.json is missing"
key="$(cat "$APP/package.json" "$APP/package-lock.json" | sha256sum | cut -c1-16)"
dir="$cache/server-modules/$key"

# The files that an installation takes: no npm bookkeeping (dot files).
list_files() { (cd "$1" && find node_modules -type f -not -path '*/.*' | LC_ALL=C sort); }

# Every file listed, as it was installed, and no other.
checked() {
  [ -f "$dir/files.sha256" ] && (cd "$dir" && sha256sum --quiet --strict -c files.sha256 >/dev/null 2>&1) &&
    [ "$(list_files "$dir")" = "$(cut -c67- "$dir/files.sha256")" ]
}

if checked; then
  echo "$dir/node_modules"
  exit 0
fi

command -v npm >/dev/null || die "npm is needed to install the server's packages"
mkdir -p "$cache/server-modules"
# A folder of its own per run, renamed into place at the end, so builds that
# fetch at the same time never see a half-written one.
work="$(mktemp -d "$cache/server-modules/.fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$APP/package.json" "$APP/package-lock.json" "$work/"
echo "fetch-server-modules: installing the server's packages into $dir" >&2
# No package's install scripts run: the server needs their files, nothing else.
(cd "$work" && npm ci --omit=dev --ignore-scripts --no-audit --no-fund --loglevel=error >&2) ||
  die "npm ci failed for $APP/package-lock.json"
[ -d "$work/node_modules" ] || die "npm ci left no node_modules"
(cd "$work" && list_files . | xargs -r -d '\n' sha256sum >files.sha256)
rm -f "$work/package.json" "$work/package-lock.json"
# A build that installed them at the same time keeps its folder, which may be
# in use already; a damaged one is moved aside in one step and removed.
if ! checked; then
  if [ -e "$dir" ]; then
    old="$(mktemp -d "$cache/server-modules/.old.XXXXXX")"
    mv -T "$dir" "$old/gone" 2>/dev/null || true
    rm -rf "$old"
  fi
  mv -T "$work" "$dir" 2>/dev/null || checked || die "cannot move the packages into $dir"
fi
echo "$dir/node_modules"
