#!/bin/sh
# Big pages, korvanel-cli against the curl program in one run, through the
# same loopback server acting as the proxy:
#   a) 16 pages of 60 MiB on 16 host names at 16 connections (curl --parallel --parallel-max 16),
#   b) one page of 60 MiB,
#   c) one page announcing 200 MB, over the 64 MiB body cap (curl --max-filesize 64M).
# Both save the pages to disk. Prints the best time of ROUNDS rounds (default
# 3) and the peak resident memory of each program. korvanel-cli asks the
# engine page, then a HEAD and a GET per link; for b) and c) a second curl
# asks the same three in one process, beside the curl that asks only the page.
# Usage: bench/bench_bigpages.sh [BUILD_DIR]    (needs python3 and /usr/bin/time)
set -e
build=${1:-build}
cli="$build/src/korvanel-cli"
work=$(mktemp -d)
trap '[ -n "$server" ] && kill "$server"; [ -n "$KEEP" ] || rm -rf "$work"' EXIT

# A proxy-style server that answers every page from one block in memory, so
# it costs little next to the programs measured. The search word picks the
# links of the engine page.
cat > "$work/serve.py" << 'EOF'
import socketserver, sys, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MIB = 1024 * 1024
BLOCK = b"cat dog " * (MIB // 8)
LINKS = {"big16": ["http://pages%d.example/big/%d.htm" % (n, n) for n in range(16)],
         "big1": ["http://pages.example/big/0.htm"],
         "huge": ["http://pages.example/huge.htm"]}

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args): pass
    def do_HEAD(self): self.answer(False)
    def do_GET(self): self.answer(True)
    def answer(self, body):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/search":
            word = urllib.parse.parse_qs(url.query).get("q", [""])[0]
            page = "<html><body>" + "".join(
                '<div class=g><a href="%s">title</a></div>' % link
                for link in LINKS.get(word, [])) + "</body></html>"
            data = page.encode()
            self.head(len(data))
            if body: self.wfile.write(data)
        elif url.path.startswith("/big/"):
            self.head(60 * MIB)
            if body:
                for _ in range(60): self.wfile.write(BLOCK)
        elif url.path == "/huge.htm":
            self.head(200 * 1000 * 1000)
            if body:
                for _ in range(200 * 1000 * 1000 // MIB): self.wfile.write(BLOCK)
        else:
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers()
    def head(self, length):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(length))
        self.end_headers()

ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 "$work/serve.py" > "$work/port" 2> /dev/null &
server=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
port=$(cat "$work/port")

rounds=${ROUNDS:-3}
now() { date +%s.%N; }
# Runs a command ROUNDS times; sets $time to the best wall time and $rss to
# the largest peak resident set (KB) seen.
measure() {
    time=""
    rss=0
    i=0
    while [ $i -lt "$rounds" ]; do
        rm -rf "$work/out" && mkdir -p "$work/out"
        start=$(now)
        /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null 2>> "$work/errors" || true
        t=$(echo "$(now) - $start" | bc -l)
        if [ -z "$time" ] || [ "$(echo "$t < $time" | bc -l)" = 1 ]; then time=$t; fi
        r=$(tail -n 1 "$work/rss")
        [ "$r" -gt "$rss" ] && rss=$r
        i=$((i + 1))
    done
}
# korvanel-cli searching for a word (it picks the links) with N connections.
cli_args() { # word, connections
    cli_command="env XDG_CONFIG_HOME=$work/config $cli search -q --proxy 127.0.0.1 --proxy-port $port -e Google --result-count Google=16 -j $2 --root-dir $work/out $1"
}
curl_list() { # pages
    n=0
    while [ $n -lt "$1" ]; do
        printf 'http://pages%d.example/big/%d.htm -o %s/out/%d.htm ' "$n" "$n" "$work" "$n"
        n=$((n + 1))
    done
}
report() { # name, cli time, cli rss, curl time, curl rss
    printf '%s\n  korvanel-cli: %.3f s, %6.1f MB peak\n  curl:         %.3f s, %6.1f MB peak\n  ratio:        %.2f time, %.2f memory\n' \
        "$1" "$2" "$(echo "$3 / 1000" | bc -l)" "$4" "$(echo "$5 / 1000" | bc -l)" \
        "$(echo "$2 / $4" | bc -l)" "$(echo "$3 / $5" | bc -l)"
}
# The curl that asks what korvanel-cli asks: the engine page, a HEAD, a GET.
same_requests() { # word, link, options of the GET
    same_command="curl -s -x 127.0.0.1:$port http://www.google.com/search?q=$1 -o /dev/null --next -s -x 127.0.0.1:$port -I $2 -o /dev/null --next -s -x 127.0.0.1:$port $3 $2 -o $work/out/page.htm"
}
report_same() { # cli time, cli rss, curl time, curl rss
    printf '  curl, same 3 requests: %.3f s, %6.1f MB peak\n  ratio to it:  %.2f time, %.2f memory\n' \
        "$3" "$(echo "$4 / 1000" | bc -l)" "$(echo "$1 / $3" | bc -l)" "$(echo "$2 / $4" | bc -l)"
}

echo "nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg)"

cli_args big16 16
# shellcheck disable=SC2086
measure $cli_command; ct=$time; cr=$rss
# shellcheck disable=SC2046
measure curl -s -x "127.0.0.1:$port" --parallel --parallel-max 16 $(curl_list 16); ut=$time; ur=$rss
report "a) 16 pages of 60 MiB at 16 connections" "$ct" "$cr" "$ut" "$ur"

cli_args big1 1
# shellcheck disable=SC2086
measure $cli_command; ct=$time; cr=$rss
# shellcheck disable=SC2046
measure curl -s -x "127.0.0.1:$port" $(curl_list 1); ut=$time; ur=$rss
same_requests big1 http://pages.example/big/0.htm
# shellcheck disable=SC2086
measure $same_command; st=$time; sr=$rss
report "b) one page of 60 MiB" "$ct" "$cr" "$ut" "$ur"
report_same "$ct" "$cr" "$st" "$sr"

cli_args huge 1
# shellcheck disable=SC2086
measure $cli_command; ct=$time; cr=$rss
measure curl -s -x "127.0.0.1:$port" --max-filesize 64M http://pages.example/huge.htm \
    -o "$work/out/huge.htm"; ut=$time; ur=$rss
same_requests huge http://pages.example/huge.htm "--max-filesize 64M"
# shellcheck disable=SC2086
measure $same_command; st=$time; sr=$rss
report "c) one page announcing 200 MB, over the 64 MiB cap" "$ct" "$cr" "$ut" "$ur"
report_same "$ct" "$cr" "$st" "$sr"
