#!/bin/sh
# Installs the Debian packages that building, running and testing need,
# when any of them is missing; under CI also the static checker.
set -e
packages="cmake g++ make pkg-config fonts-dejavu-core qt6-base-dev qt6-svg-dev libqt6opengl6-dev libgl-dev libcurl4-openssl-dev qcoro-qt6-dev qtkeychain-qt6-dev libbenchmark-dev curl xvfb xauth dpkg-dev file"
[ -n "$CI" ] && packages="$packages clang-tidy"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi
