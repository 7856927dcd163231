#!/usr/bin/env bash
# Runs one Windows program under the project's Wine prefix (ctest's emulator).
# Its output goes to a file that is shown once it has ended: a Wine process
# that it leaves behind (a desktop, a browser started through the shell)
# would otherwise keep ctest's pipe open and stall the run.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
out="$(mktemp "${TMPDIR:-/tmp}/vorna-wine-run.XXXXXX")"
wine "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
exit $rc
