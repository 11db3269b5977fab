#!/usr/bin/env bash
# The web layer under wrk against the real binary on a synthetic pool of 1,000 participants (the
# pool of bench/pages.sh), on 29 June: Bootstrap's style sheet compressed and revalidated, the home
# page with and without compression, and /ping's p99 while 200 slow clients hold connections.
# Requests send what a browser sends (Accept-Encoding: gzip, deflate, br, and the session cookie
# where signed in) unless the row says otherwise.
# Usage: bench/http.sh <build dir> [<build dir of an earlier version>]. Both builds are measured
# in the same run, the earlier one first; prints a Markdown table with a column for each.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
AFTER=${1:-build-bench}
BEFORE=${2:-}
SIZE=${SIZE:-1000}
SLOW=${SLOW:-200}
export DURATION=${DURATION:-5s}
BROWSER='Accept-Encoding: gzip, deflate, br'

# The server and data directory of the build being measured, for the clean-up on exit.
server=""
dir=""
trap '[ -n "$server" ] && kill $server 2>/dev/null; [ -n "$dir" ] && rm -rf "$dir"' EXIT

# One figure of the build being measured, into the file $out.
record() { echo "$1 $2" >>"$out"; }

# The figures of the build in $1 as "key value" lines into the file $2.
figures() {
    local build=$1 port base css cookie etag
    out=$2
    dir=$(mktemp -d)
    "$build/bench/make_pool" "$dir/kopbalpot.db" "$SIZE" all
    port=$(free_port)
    PROGRAMDATA=$dir KOPBALPOT_DATA_DIR=$dir PORT=$port HOST=127.0.0.1 KOPBALPOT_NOW=2026-06-29T12:00:00 \
        SECRET_KEY=bench-secret ADMIN_PASS=bench-admin "$build/kopbalpot" --no-ui >"$dir/server.log" 2>&1 &
    server=$!
    base=http://127.0.0.1:$port
    css=$base/static/vendor/bootstrap.min.css
    for _ in $(seq 100); do curl -fs "$base/ping" >/dev/null && break; sleep 0.1; done
    curl -fs -o /dev/null -c "$dir/jar" --data 'email=deelnemer1@example.com&password=geheim123' "$base/inloggen"
    cookie=$(awk '$6 == "kopbalpot_session" { print $6 "=" $7 }' "$dir/jar")
    [ -n "$cookie" ] || { echo "sign-in failed" >&2; return 1; }

    # The first request of a file may compress it; measure the answers a visitor gets after that.
    record css_br_bytes "$(curl -fs -o /dev/null -w '%{size_download}' -H "$BROWSER" "$css")"
    record css_raw_bytes "$(curl -fs -o /dev/null -w '%{size_download}' "$css")"
    record css_br_ms "$(best_latency -H "$BROWSER" "$css")"
    record css_raw_ms "$(best_latency "$css")"
    etag=$(curl -fsI -H "$BROWSER" "$css" | awk -F': ' 'tolower($1) == "etag" { sub(/\r$/, "", $2); print $2 }')
    if [ -n "$etag" ] &&
        [ "$(curl -s -o /dev/null -w '%{http_code}' -H "$BROWSER" -H "If-None-Match: $etag" "$css")" = 304 ]; then
        record css_304_ms "$(best_latency -H "$BROWSER" -H "If-None-Match: $etag" "$css")"
    else
        record css_304_ms "none"  # no ETag, or no 304 for it: every load is a full one
    fi
    record ping_ms "$(best_latency "$base/ping")"
    record home_visitor_ms "$(best_latency -H "$BROWSER" "$base/")"
    record home_bytes "$(curl -fs -o /dev/null -w '%{size_download}' -H "$BROWSER" -H "Cookie: $cookie" "$base/")"
    record home_raw_bytes "$(curl -fs -o /dev/null -w '%{size_download}' -H "Cookie: $cookie" "$base/")"
    # With and without compression in turns, so that both see the same speed steps of this machine.
    local with="" without="" a b
    for _ in 1 2 3; do
        a=$(DURATION=3s best_latency -H "$BROWSER" -H "Cookie: $cookie" "$base/")
        b=$(DURATION=3s best_latency -H "Cookie: $cookie" "$base/")
        with=$(awk -v a="$a" -v b="$with" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }')
        without=$(awk -v a="$b" -v b="$without" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }')
    done
    record home_signed_in_ms "$with"
    record home_signed_in_raw_ms "$without"

    local p99 n timeouts
    read -r _ p99 _ n timeouts _ < <(wrk_run 4 "$base/ping")
    record ping_p99_quiet "$p99 $n $timeouts"
    python3 bench/slow_clients.py "$port" "$SLOW" $(( ${DURATION%s} + 4 )) >"$dir/slow.log" &
    local slow=$!
    sleep 2  # all of them connected and trickling
    read -r _ p99 _ n timeouts _ < <(wrk_run 4 "$base/ping")
    record ping_p99_slow "$p99 $n $timeouts"
    wait $slow
    record slow_clients "$(cat "$dir/slow.log")"
    local source_dir commit name
    source_dir=$(awk -F= '/^CMAKE_HOME_DIRECTORY/ { print $2 }' "$build/CMakeCache.txt")
    commit=$(git -C "$source_dir" log -1 --format=%h)
    name=$(sed -n 's/.*Server *→ *\(.*\) (productie).*/\1/p' "$dir/server.log")
    record label "$commit $name"
    kill $server
    wait $server 2>/dev/null || true
    server=""
    rm -rf "$dir"
}

value() { awk -v k="$2" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "–" }'; }
# "met" when the figure $1 is a number below the limit $2.
judge() { awk -v v="$1" -v l="$2" 'BEGIN { print (v ~ /^[0-9.]+$/ && v + 0 < l + 0) ? "met" : "missed" }'; }
goal() { local r; r=$(ratio "$1" "$2"); echo "$r× $(judge "$r" "$3")"; }
p99_text() {
    local p99 n timeouts
    read -r p99 n timeouts <<<"$1"
    if [ "$n" = 0 ]; then echo "no answer ($timeouts timed out)"; return; fi
    if [ "$timeouts" = 0 ]; then echo "$p99 ms ($n answers)"; else echo "$p99 ms ($n answers, $timeouts timed out)"; fi
}

builds=()
[ -n "$BEFORE" ] && builds+=("$BEFORE")
builds+=("$AFTER")
files=()
for b in "${builds[@]}"; do
    f=$(mktemp)
    figures "$b" "$f"
    files+=("$f")
done

echo
echo "$SIZE participants, $SLOW slow clients, wrk $DURATION per run; ms = average of one connection, best of 3."
echo
header="| measure |"
rule="|---|"
for f in "${files[@]}"; do
    header+=" $(value "$f" label) |"
    rule+="---:|"
done
echo "$header"
echo "$rule"
# The cells of the table, from one build's figures in $1.
cell_css_br() { echo "$(value "$1" css_br_ms) ($(value "$1" css_br_bytes))"; }
cell_css_raw() { echo "$(value "$1" css_raw_ms) ($(value "$1" css_raw_bytes))"; }
cell_css_304() { value "$1" css_304_ms; }
cell_ping() { value "$1" ping_ms; }
cell_home_visitor() { value "$1" home_visitor_ms; }
cell_home_br() { echo "$(value "$1" home_signed_in_ms) ($(value "$1" home_bytes))"; }
cell_home_raw() { echo "$(value "$1" home_signed_in_raw_ms) ($(value "$1" home_raw_bytes))"; }
cell_p99_quiet() { p99_text "$(value "$1" ping_p99_quiet)"; }
cell_p99_slow() { p99_text "$(value "$1" ping_p99_slow)"; }
cell_goal_css() { goal "$(value "$1" css_br_ms)" "$(value "$1" css_raw_ms)" 2; }
cell_goal_304() { local ms; ms=$(value "$1" css_304_ms); echo "$ms $(judge "$ms" 1)"; }
cell_goal_home() { goal "$(value "$1" home_signed_in_ms)" "$(value "$1" home_signed_in_raw_ms)" 1.2; }
cell_goal_p99() { local a b; read -r a _ <<<"$(value "$1" ping_p99_slow)"; read -r b _ <<<"$(value "$1" ping_p99_quiet)"; goal "$a" "$b" 10; }
row() {
    local label=$1 fn=$2 line="| $1 |"
    for f in "${files[@]}"; do line+=" $($fn "$f") |"; done
    echo "$line"
}
row "bootstrap.min.css, br: ms (bytes)" cell_css_br
row "bootstrap.min.css, uncompressed: ms (bytes)" cell_css_raw
row "bootstrap.min.css revalidated (If-None-Match): ms" cell_css_304
row "/ping: ms" cell_ping
row "/ visitor: ms" cell_home_visitor
row "/ signed in, br: ms (bytes)" cell_home_br
row "/ signed in, uncompressed: ms (bytes)" cell_home_raw
row "/ping p99, 4 connections, quiet" cell_p99_quiet
row "/ping p99, 4 connections, $SLOW slow clients" cell_p99_slow
row "goal: br ÷ uncompressed style sheet ≤ 2×" cell_goal_css
row "goal: revalidated load < 1 ms" cell_goal_304
row "goal: signed-in / with ÷ without compression ≤ 1.2×" cell_goal_home
row "goal: /ping p99 with slow clients ÷ quiet ≤ 10×" cell_goal_p99
for f in "${files[@]}"; do echo "- $(value "$f" slow_clients)"; done
rm -f "${files[@]}"
