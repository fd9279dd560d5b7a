#!/bin/sh
# Runs a Windows program under Wine as the tests do: quietly, without a
# display, in the Windows build's own prefix (WINEPREFIX, default the
# wine folder beside this build's programs).
#
# Without address randomisation: Debian's 64-bit Wine has no preloader,
# and Linux may start the heap of its fixed-address loader on the page Wine
# must map at 0x7ffe0000 (it picks the heap's start within a gigabyte above
# the loader). About one Wine process in five thousand then exits with
# status 1 before the program starts, the message hidden by WINEDEBUG=-all.
# Programs it starts inherit the setting.
: "${WINEPREFIX:=$(cd "$(dirname "$1")" && pwd)/wine}"
export WINEPREFIX
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
exec setarch "$(uname -m)" -R wine "$@"
