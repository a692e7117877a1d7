#!/bin/sh
# Unpacks Debian source packages into DIR/src, for the cross builds that build a library from
# Debian's own sources:
#   cmake/debian-source.sh DIR PACKAGE...
# A private apt configuration in a temporary directory (its own source lists, package lists and
# cache) leaves the system's sources as they are. Its deb-src lines are the system's own deb
# lines, one-line and deb822 alike, so the sources come from wherever the system's packages do.
set -eu
dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift

apt=$(mktemp -d)
trap 'rm -rf "$apt"' EXIT
mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache/archives/partial"
: >"$apt/sources.list"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt/sources.list"
fi
for list in /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >>"$apt/sources.list"
done
for sources in /etc/apt/sources.list.d/*.sources; do
    [ -f "$sources" ] && sed 's/^Types:.*$/Types: deb-src/' "$sources" >"$apt/parts/$(basename "$sources")"
done
cat >"$apt/apt.conf" <<END
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/parts";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
APT::Sandbox::User "$(id -un)";
END
rm -rf "$dir/src" && mkdir -p "$dir/src"
APT_CONFIG="$apt/apt.conf" apt-get -qq update
(cd "$dir/src" && APT_CONFIG="$apt/apt.conf" apt-get -qq source "$@" >/dev/null)
