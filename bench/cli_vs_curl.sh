#!/bin/sh
# Times `korvanel-cli search` over 3 engines with 100 links each against the
# curl program doing the same requests (3 engine pages, then a HEAD and a GET
# per link) through the same loopback server acting as the proxy.
# Usage: bench/cli_vs_curl.sh [BUILD_DIR]
set -e
build=${1:-build}
cli="$build/src/korvanel-cli"
serve="$build/bench/bench_cli_serve"
work=$(mktemp -d)
trap 'exec 3>&-; [ -n "$KEEP" ] || rm -rf "$work"' EXIT

mkfifo "$work/in"
"$serve" < "$work/in" > "$work/port" &
exec 3> "$work/in"
while [ ! -s "$work/port" ]; do sleep 0.05; done
port=$(cat "$work/port")

now() { date +%s.%N; }

# curl: every transfer through the proxy (a "next" section forgets it), the engine pages with the query URLs korvanel sends, then the pairs.
q='%63%61%74%73'
# Yandex and Rambler allow at most 50 results; their pages hold 100 links anyway.
{
    printf 'url = "%s"\noutput = "/dev/null"\nsilent\nproxy = "127.0.0.1:%s"\n' "http://www.google.com/search?q=$q&num=100" "$port"
    printf 'next\nurl = "%s"\noutput = "/dev/null"\nsilent\nproxy = "127.0.0.1:%s"\n' \
        "http://www.yandex.ru/yandsearch?stype=www&text=$q&numdoc=50" "$port"
    printf 'next\nurl = "%s"\noutput = "/dev/null"\nsilent\nproxy = "127.0.0.1:%s"\n' \
        "http://search.rambler.ru/srch?words=$q&set=wwwL&limit=50" "$port"
    for engine in google yandex rambler; do
        n=0
        while [ $n -lt 100 ]; do
            link="http://pages.example/$engine/$n.htm"
            printf 'next\nurl = "%s"\nhead\noutput = "/dev/null"\nsilent\nproxy = "127.0.0.1:%s"\n' "$link" "$port"
            printf 'next\nurl = "%s"\noutput = "/dev/null"\nsilent\nproxy = "127.0.0.1:%s"\n' "$link" "$port"
            n=$((n + 1))
        done
    done
} > "$work/curl.cfg"

# Best of several rounds each, since one round takes a fraction of a second.
rounds=${ROUNDS:-5}
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
curl_times=""
cli_times=""
cli_cpus=""
i=0
while [ $i -lt "$rounds" ]; do
    start=$(now)
    curl -K "$work/curl.cfg" -s
    curl_times="$curl_times $(echo "$(now) - $start" | bc -l)"

    rm -rf "$work/found"
    start=$(now)
    /usr/bin/time -f '%U %S' -o "$work/cpu" env XDG_CONFIG_HOME="$work/config" "$cli" search -q \
        --proxy 127.0.0.1 --proxy-port "$port" \
        -e Google,Yandex,Rambler --result-count Google=100 --result-count Yandex=50 \
        --result-count Rambler=50 --root-dir "$work/found" cats > "$work/rows" 2> /dev/null
    cli_times="$cli_times $(echo "$(now) - $start" | bc -l)"
    cli_cpus="$cli_cpus $(awk '{ print $1 + $2 }' "$work/cpu")"
    i=$((i + 1))
done
curl_time=$(best $curl_times)
cli_time=$(best $cli_times)

rows=$(wc -l < "$work/rows")
printf 'korvanel-cli: %d rows in %.3f s\n' "$rows" "$cli_time"
printf 'curl:         %.3f s\n' "$curl_time"
printf 'ratio:        %.2f\n' "$(echo "$cli_time / $curl_time" | bc -l)"
# What a link costs the program in CPU (user and system, the process's start
# included), the measure that bench_runmanifest's manifest cost per link is
# set against.
cli_cpu=$(best $cli_cpus)
printf 'korvanel-cli CPU: %.3f s, %.0f us per row\n' "$cli_cpu" "$(echo "$cli_cpu * 1000000 / $rows" | bc -l)"
