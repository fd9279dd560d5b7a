#!/bin/sh
# Fetches the upstream source of a Debian source package with Debian's own
# client and unpacks it: debian_source.sh PACKAGE WORKDIR prints the unpacked
# folder. A private apt configuration under WORKDIR/apt adds a deb-src entry
# for the machine's own Debian mirror and release, so the machine's apt set-up
# is left as it is. The tarball must match the SHA-256 its .dsc lists (apt
# has checked the .dsc against the signed index). A folder unpacked before
# is reused.
set -eu
package=$1
work=$(mkdir -p "$2" && cd "$2" && pwd)
apt_dir=$work/apt
fetch_dir=$work/fetch/$package
unpack_dir=$work/src/$package

if [ -f "$unpack_dir/.complete" ]; then
  echo "$unpack_dir/$(cat "$unpack_dir/.complete")"
  exit 0
fi

# The machine's first binary entry: its mirror, release and key.
mirror_entry() {
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         /(^|\n)Types:[^\n]*deb([ \n]|$)/ {
           uri = ""; suite = ""; key = ""
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^URIs:/) { split($i, w, " "); uri = w[2] }
             if ($i ~ /^Suites:/) { split($i, w, " "); suite = w[2] }
             if ($i ~ /^Signed-By:/) { split($i, w, " "); key = w[2] }
           }
           if (uri != "" && suite != "") { print uri, suite, key; exit }
         }' "$f"
  done
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" && $2 !~ /^\[/ { print $2, $3, ""; exit }' /etc/apt/sources.list
  fi
}

if [ ! -f "$apt_dir/updated" ]; then
  set -- $(mirror_entry | head -n 1)
  if [ $# -lt 2 ]; then
    echo "debian_source.sh: no Debian entry in the machine's apt sources" >&2
    exit 1
  fi
  uri=$1 suite=$2 key=${3:-}
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  options=""
  [ -n "$key" ] && [ -f "$key" ] && options="[signed-by=$key] "
  echo "deb-src $options$uri $suite main" > "$apt_dir/sources.list"
  cat > "$apt_dir/apt.conf" <<CONF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/parts";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "$(id -un)";
CONF
  APT_CONFIG=$apt_dir/apt.conf apt-get -qq update >&2
  touch "$apt_dir/updated"
fi

rm -rf "$fetch_dir" "$unpack_dir"
mkdir -p "$fetch_dir" "$unpack_dir"
cd "$fetch_dir"
APT_CONFIG=$apt_dir/apt.conf apt-get -qq source --download-only --dsc-only "$package" >&2
APT_CONFIG=$apt_dir/apt.conf apt-get -qq source --download-only --tar-only "$package" >&2
dsc=$(ls ./*.dsc | head -n 1)
tarball=$(ls ./*.orig.tar.* | head -n 1)
tarball=${tarball#./}
expected=$(awk -v name="$tarball" '/^Checksums-Sha256:/ { in_list = 1; next }
                                   /^[^ ]/ { in_list = 0 }
                                   in_list && $3 == name { print $1 }' "$dsc")
actual=$(sha256sum "$tarball" | cut -d ' ' -f 1)
if [ -z "$expected" ] || [ "$expected" != "$actual" ]; then
  echo "debian_source.sh: $tarball does not match the SHA-256 in $dsc" >&2
  exit 1
fi
tar -xf "$tarball" -C "$unpack_dir"
top=$(ls "$unpack_dir" | head -n 1)
echo "$top" > "$unpack_dir/.complete"
echo "$unpack_dir/$top"
