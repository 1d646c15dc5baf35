#!/bin/sh
# Fails when a file under src/ includes from a folder above its own. The
# layers, lowest first: platform, engines, results, search, keychain, then
# shell and cli (which do not use each other), then app.
cd "$(dirname "$0")/.."
git grep -n -E '^#include "[a-z]+/' -- 'src/*' | awk '
BEGIN {
    rank["platform"] = 1; rank["engines"] = 2; rank["results"] = 3; rank["search"] = 4
    rank["keychain"] = 4.5
    rank["shell"] = 5; rank["cli"] = 5; rank["app"] = 6
}
{
    split($0, path, "/"); from = path[2]
    used = $0; sub(/.*#include "/, "", used); sub(/\/.*/, "", used)
    if (!(used in rank) || rank[used] > rank[from] || (rank[used] == rank[from] && used != from)) {
        print "upward include: " $0; bad = 1
    }
}
END {
    if (bad) exit 1
    print "layers: no upward include in src/"
}'
