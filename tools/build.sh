#!/bin/sh
# Configures and builds into build/ (warnings are errors under CI).
set -e
cd "$(dirname "$0")/.."
werror=OFF
[ -n "$CI" ] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANEL_WERROR=$werror
cmake --build build -j "$(nproc)"
