#!/bin/sh
# Installs what is missing, checks that no file includes from a folder above
# its own, builds, and runs every test. Under CI it also
# runs clang-tidy over src/, then builds everything again with the address and
# undefined behaviour sanitizers and runs every test there, the windows'
# tests too (offscreen).
set -e
cd "$(dirname "$0")/.."
sh tools/deps.sh
sh tools/check-layers.sh
sh tools/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)")
[ -n "$CI" ] || exit 0

if ! run-clang-tidy -p build -j "$(nproc)" -quiet "$PWD/src/" > build/clang-tidy.log 2>&1; then
    cat build/clang-tidy.log
    echo "clang-tidy found problems in src/"
    exit 1
fi
echo "clang-tidy: no findings in src/"

# Debug: quicker to build, and Qt's own assertions are on.
sh tools/build.sh build-asan all -DCMAKE_BUILD_TYPE=Debug \
    -DKORVANEL_SANITIZE=ON -DKORVANEL_BUILD_BENCH=OFF
cd build-asan
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"
