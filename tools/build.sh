#!/bin/sh
# Configures and builds into build/ (warnings are errors under CI).
# sh tools/build.sh [DIR [TARGET [CMAKE_OPTION...]]] builds into another
# folder, only TARGET, with more options.
set -e
cd "$(dirname "$0")/.."
dir=build
target=all
[ $# -gt 0 ] && { dir=$1; shift; }
[ $# -gt 0 ] && { target=$1; shift; }
werror=OFF
[ -n "$CI" ] && werror=ON
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANEL_WERROR=$werror "$@"
cmake --build "$dir" -j "$(nproc)" --target "$target"
