#!/usr/bin/env bash
# Installs what the build, the launcher under Wine and the tests need, on a
# Debian 12 machine (as root, or with sudo). Installs only what is missing,
# then checks the commands (scripts/check-tools.sh): a tool that is still
# missing stops here with one line, not later with a hundred failed tests.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  cmake ninja-build g++ clang              # native build, sanitizers, fuzzers
  clang-tidy lld                           # the source checks; the second Windows compiler's linker
  llvm                                     # llvm-dlltool: the import libraries of lld's delay loading
  googletest                               # tests (built from Debian's sources)
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64   # the Windows cross compiler, windres
  wine wine64                              # wine64 alone puts no wine, wineboot, wineserver on the PATH
  fonts-wine                               # Wine's Marlett: title-bar buttons drawn as buttons, not letters
  xvfb xauth x11-utils x11-apps xdotool imagemagick   # a display, and driving and looking at it
  libpng-dev zlib1g-dev                    # the icon generator (build time only)
  nsis                                     # the setup program
  e2fsprogs                                # chattr: folders that cannot be secured or written, in the setup and server tests
  curl jq                                  # the runtime tests talk HTTP and read JSON
  chromium                                 # a picture of the program's page in a browser
  npm                                      # fetching the Node.js runtime and the server's packages (npm registry)
  nodejs                                   # the check of the guide's quoted texts against the sources
)

# One query for all: the run command starts with this on every run.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
             sed -n 's/ install ok installed$//p')"
missing=()
for p in "${packages[@]}"; do
  # Some machines come with Node.js and npm from elsewhere; those serve as well.
  [ "$p" = npm ] && command -v npm >/dev/null 2>&1 && continue
  [ "$p" = nodejs ] && command -v node >/dev/null 2>&1 && continue
  grep -qxF -- "$p" <<<"$installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  # A failed install is told by the check below, in one line.
  $SUDO apt-get update -q || true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" || true
fi

exec "$ROOT/scripts/check-tools.sh"
