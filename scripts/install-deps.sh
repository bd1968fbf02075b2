#!/bin/sh
# Installs the Debian packages the build needs, when any is missing (run as root,
# or through sudo when it is available).
set -e
PKGS="g++ cmake ninja-build libgtest-dev libgmock-dev googletest libbenchmark-dev tcl-dev zlib1g-dev graphviz ccache python3"
missing=""
for p in $PKGS; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
echo "installing:$missing"
$SUDO apt-get update -qq || true
# ccache is optional: a missing ccache must not stop the build.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing || \
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(echo "$missing" | sed 's/ccache//')
