#!/bin/sh
# Installs the Debian package with apt, as a user would, checks that the
# engine is in /usr/games, counts 7272476 nodes in `bench` and has its man
# page, then purges it and checks that none of its files is left behind.
#
# Usage: tools/deb_test.sh <zelvatra_VERSION_ARCH.deb>   (as root)
set -u
deb=$(realpath "$1") || exit 1
if [ "$(id -u)" != 0 ]; then
    echo "deb-test installs the package: run it as root"; exit 1
fi
# Never take away a copy the machine had before.
if dpkg-query -W -f '${Status}' zelvatra 2>/dev/null | grep -q 'ok installed'; then
    echo "zelvatra is installed already; remove it first (apt-get purge zelvatra)"; exit 1
fi

work=$(mktemp -d)
installed=0
fail() {
    echo "FAIL: $*"
    [ "$installed" = 0 ] || DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zelvatra >/dev/null 2>&1
    rm -rf "$work"
    exit 1
}

# No recommended package comes along, so that the purge leaves the machine
# as it was.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install $deb"; }
installed=1
dpkg -L zelvatra >"$work/files" || fail "dpkg -L zelvatra"

[ -x /usr/games/zelvatra ] || fail "/usr/games/zelvatra is not there"
[ "$(command -v zelvatra)" = /usr/games/zelvatra ] || echo "note: /usr/games is not on PATH here"
# bench writes its log into the working directory: a folder of our own.
(cd "$work" && /usr/games/zelvatra bench </dev/null >bench.out 2>&1)
grep -Eq '^Nodes searched *: 7272476$' "$work/bench.out" || { cat "$work/bench.out"; fail "bench did not count 7272476 nodes"; }
page=$(man -w zelvatra 2>/dev/null) || page=""
[ "$page" = /usr/share/man/man6/zelvatra.6.gz ] || fail "man -w zelvatra gave '$page'"
zcat "$page" | grep -q '^\.TH ZELVATRA 6' || fail "$page is not the engine's page"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zelvatra >"$work/purge.log" 2>&1 \
    || { cat "$work/purge.log"; fail "apt-get purge zelvatra"; }
installed=0
# Every path the package listed is gone, unless another package owns it
# (/usr, /usr/games, ...).
left=""
while IFS= read -r path; do
    [ "$path" != /. ] || continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    dpkg -S "$path" >/dev/null 2>&1 || left="$left $path"
done <"$work/files"
[ -z "$left" ] || fail "left behind after the purge:$left"
rm -rf "$work"
echo "deb-test passed: $(basename "$deb") installs /usr/games/zelvatra, bench 7272476, man page, purged clean"
