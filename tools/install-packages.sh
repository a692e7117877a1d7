#!/bin/sh
# Installs the Debian packages named on the command line that are not installed yet. As root it
# runs apt-get; as another user it says what to run and fails.
missing=""
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    echo "Installing Debian packages:$missing"
    # Parallel make targets may install at the same time: wait for the package lock, not fail.
    lock="-o DPkg::Lock::Timeout=900"
    apt-get $lock update -qq &&
        DEBIAN_FRONTEND=noninteractive apt-get $lock install -y -qq --no-install-recommends $missing
else
    echo "These Debian packages are missing:$missing"
    echo "Install them as root, then run make again:"
    echo "  sudo apt-get install$missing"
    exit 1
fi
