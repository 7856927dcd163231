#!/usr/bin/env bash
# Checks that every command and file the build, the run command and the tests
# use is there. Prints nothing and succeeds when all are; otherwise prints one
# line naming each missing command and the Debian package that brings it, and
# fails. Uses only shell builtins, so it also works on a bare PATH.
#
#   scripts/check-tools.sh
needs=(
  # command                        package
  cmake                            cmake
  ninja                            ninja-build
  g++                              g++
  clang++                          clang
  clang-tidy                       clang-tidy
  ld.lld                           lld
  llvm-dlltool                     llvm
  x86_64-w64-mingw32-dlltool       binutils-mingw-w64-x86-64
  x86_64-w64-mingw32-g++-posix     g++-mingw-w64-x86-64-posix
  x86_64-w64-mingw32-windres       binutils-mingw-w64-x86-64
  wine                             wine
  wineboot                         wine
  wineserver                       wine
  Xvfb                             xvfb
  xauth                            xauth
  xdpyinfo                         x11-utils
  xwd                              x11-apps
  xdotool                          xdotool
  convert                          imagemagick
  makensis                         nsis
  chattr                           e2fsprogs
  curl                             curl
  jq                               jq
  chromium                         chromium
  npm                              npm
  node                             nodejs
  /usr/src/googletest/CMakeLists.txt  googletest
  /usr/include/png.h               libpng-dev
  /usr/include/zlib.h              zlib1g-dev
  /usr/share/wine/fonts/marlett.ttf  fonts-wine
)

missing=""
for ((i = 0; i < ${#needs[@]}; i += 2)); do
  what="${needs[i]}" pkg="${needs[i + 1]}"
  case "$what" in
    /*) [ -e "$what" ] && continue ;;
    *) command -v "$what" >/dev/null 2>&1 && continue ;;
  esac
  missing+="${missing:+, }$what (package $pkg)"
done
[ -z "$missing" ] && exit 0
echo "missing: $missing; scripts/setup.sh (as root) installs them"
exit 1
