#!/bin/sh
# Runs a Windows program under Wine as the tests do: quietly, without a
# display, in the Windows build's own prefix (WINEPREFIX, default the
# wine folder beside this build's programs).
: "${WINEPREFIX:=$(cd "$(dirname "$1")" && pwd)/wine}"
export WINEPREFIX
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
