#!/usr/bin/env bash
# The public pages under wrk against the real binary, with synthetic pools of 50 and 1,000
# approved participants (complete predictions, all group and knock-out results: the same pool as
# the leaderboard benchmark), on 29 June, after the group deadline.
# Requests send a browser's Accept-Encoding.
# Usage: bench/pages.sh <build dir with bench/make_pool and kopbalpot>. Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
DURATION=${DURATION:-5s}
SIZES=${SIZES:-"50 1000"}

source bench/lib.sh
# What a browser sends: without it, the cost of compressing a page goes unseen.
BROWSER='Accept-Encoding: gzip, deflate, br'

# "<average latency in ms> <requests/s>" of one wrk run; $1 connections, rest wrk arguments.
measure() {
    local avg rps bad
    read -r avg _ rps _ _ bad < <(wrk_run "$@")
    if [ "$bad" != 0 ]; then echo "ERROR non-2xx"; else echo "$avg $rps"; fi
}

# Lowest ms of get_leaderboard alone on the same pool of $1 participants over ten repetitions,
# measured right before the pages so that both see the same machine load.
leaderboard_ms() {
    "$BUILD/bench/leaderboard_bench" --benchmark_filter="BM_Leaderboard/$1\$" --benchmark_repetitions=10 \
        --benchmark_format=csv 2>/dev/null |
        awk -F, '/^"BM_Leaderboard\/[0-9]+",/ { if (min == "" || $4 + 0 < min + 0) min = $4 } END { printf "%.2f\n", min }'
}

echo
echo "| participants | page | 1 connection: ms per request (best of 3) | 16 connections: requests/s |"
echo "|---:|---|---:|---:|"
for size in $SIZES; do
    dir=$(mktemp -d)
    "$BUILD/bench/make_pool" "$dir/kopbalpot.db" "$size" all
    port=$(free_port)
    PROGRAMDATA=$dir KOPBALPOT_DATA_DIR=$dir PORT=$port HOST=127.0.0.1 KOPBALPOT_NOW=2026-06-29T12:00:00 \
        SECRET_KEY=bench-secret ADMIN_PASS=bench-admin "$BUILD/kopbalpot" --no-ui >"$dir/server.log" 2>&1 &
    server=$!
    trap 'kill $server 2>/dev/null || true; rm -rf "$dir"' EXIT
    base=http://127.0.0.1:$port
    for _ in $(seq 100); do curl -fs "$base/ping" >/dev/null && break; sleep 0.1; done

    # Sign in as participant 1 with the ordinary form; wrk sends the session cookie along.
    curl -fs -o /dev/null -c "$dir/jar" --data 'email=deelnemer1@example.com&password=geheim123' "$base/inloggen"
    cookie=$(awk '$6 == "kopbalpot_session" { print $6 "=" $7 }' "$dir/jar")
    [ -n "$cookie" ] || { echo "sign-in failed" >&2; exit 1; }

    declare -A single=()
    for name in ping home_visitor home_signed_in poulestanden deelnemer; do
        case $name in
            ping) url=$base/ping; args=(-H "$BROWSER") ;;
            home_visitor) url=$base/; args=(-H "$BROWSER") ;;
            home_signed_in) url=$base/; args=(-H "$BROWSER" -H "Cookie: $cookie") ;;
            poulestanden) url=$base/poulestanden; args=(-H "$BROWSER") ;;
            deelnemer) url=$base/deelnemer/1; args=(-H "$BROWSER") ;;
        esac
        lat=$(best_latency "$url" "${args[@]}")
        read -r _ rps < <(measure 16 "$url" "${args[@]}")
        single[$name]=$lat
        echo "| $size | $name | $lat | $rps |"
    done
    lb=$(leaderboard_ms "$size")
    awk -v h="${single[home_signed_in]}" -v l="$lb" -v p="${single[ping]}" -v n="$size" 'BEGIN {
        printf "| %s | signed-in home ÷ (get_leaderboard %.2f ms + ping) | %.2f× | |\n", n, l, h / (l + p) }'
    kill $server; wait $server 2>/dev/null || true
    rm -rf "$dir"
    trap - EXIT
done
