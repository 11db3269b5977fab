#!/usr/bin/env bash
# The dashboard, its detail pages and the predictions overview under wrk against the real binary,
# beside /ping and get_leaderboard in the same run: 1,000 approved participants with complete
# predictions and every group and knock-out result (make_pool "all"), 29 June, signed in as
# deelnemer1, with a browser's Accept-Encoding.
# Usage: bench/dashboard.sh <build dir with bench/make_pool, bench/leaderboard_bench and kopbalpot>.
# PAGES="/voorspellingen/overzicht" measures only the pages named.
# POOL=<database file> serves a copy of that pool instead (NOW sets the clock, else 29 June 12:00).
# AFTER=pred|result measures instead each page right after a change, ROUNDS times (median): one
# prediction of deelnemer2 or one group result changed with the sqlite3 shell (another process),
# then the page once with curl.
# The server's VmRSS and VmHWM close the table.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
SIZE=${SIZE:-1000}
DURATION=${DURATION:-5s}
NOW=${NOW:-2026-06-29T12:00:00}
AFTER=${AFTER:-}
ROUNDS=${ROUNDS:-9}

source bench/lib.sh
BROWSER='Accept-Encoding: gzip, deflate, br'

leaderboard_ms() {
    "$BUILD/bench/leaderboard_bench" --benchmark_filter="BM_Leaderboard/$1\$" --benchmark_repetitions=10 \
        --benchmark_format=csv 2>/dev/null |
        awk -F, '/^"BM_Leaderboard\/[0-9]+",/ { if (min == "" || $4 + 0 < min + 0) min = $4 } END { printf "%.2f\n", min }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

dir=$(mktemp -d)
if [ -n "${POOL:-}" ]; then
    cp "$POOL" "$dir/kopbalpot.db"
else
    "$BUILD/bench/make_pool" "$dir/kopbalpot.db" "$SIZE" all
fi
port=$(free_port)
PROGRAMDATA=$dir KOPBALPOT_DATA_DIR=$dir PORT=$port HOST=127.0.0.1 KOPBALPOT_NOW=$NOW \
    SECRET_KEY=bench-secret ADMIN_PASS=bench-admin "$BUILD/kopbalpot" --no-ui >"$dir/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$dir"' EXIT
base=http://127.0.0.1:$port
for _ in $(seq 100); do curl -fs "$base/ping" >/dev/null && break; sleep 0.1; done
curl -fs -o /dev/null -c "$dir/jar" --data 'email=deelnemer1@example.com&password=geheim123' "$base/inloggen"
cookie=$(awk '$6 == "kopbalpot_session" { print $6 "=" $7 }' "$dir/jar")
[ -n "$cookie" ] || { echo "sign-in failed" >&2; exit 1; }
# A snapshot for the rank changes, as the home page writes it after the deadline.
curl -fs -o /dev/null -H "$BROWSER" "$base/"

PAGES=${PAGES:-/dashboard /dashboard/kampioen /dashboard/consensus /dashboard/h2h /dashboard/badges \
/dashboard/rangwisseling /voorspellingen/overzicht}

if [ -n "$AFTER" ]; then
    case $AFTER in
        pred) change="UPDATE match_preds SET home_goals = %d WHERE participant_id = 2 AND grp = 'A' AND match_idx = 0" ;;
        result) change="UPDATE match_results SET home_goals = %d WHERE grp = 'A' AND match_idx = 0" ;;
        *) echo "AFTER is pred or result" >&2; exit 2 ;;
    esac
    echo
    echo "| page | ms right after a change ($AFTER, median of $ROUNDS) | slowest ms |"
    echo "|---|---:|---:|"
    round=0
    for path in $PAGES; do
        : >"$dir/times"
        for _ in $(seq "$ROUNDS"); do
            round=$(( round + 1 ))
            # shellcheck disable=SC2059
            sqlite3 "$dir/kopbalpot.db" "$(printf "$change" $(( round % 3 + 4 )))"
            curl -fs -o /dev/null -w '%{time_total}\n' -H "$BROWSER" -H "Cookie: $cookie" "$base$path" >>"$dir/times"
        done
        awk '{ print $1 * 1000 }' "$dir/times" | median | xargs printf "| $path | %.1f |"
        awk '{ if ($1 * 1000 > max) max = $1 * 1000 } END { printf " %.1f |\n", max }' "$dir/times"
    done
else
    lb=$(leaderboard_ms "$SIZE")
    ping=$(best_latency "$base/ping" -H "$BROWSER" -H "Cookie: $cookie")
    echo
    echo "| page | ms per request (best of 3) | bytes sent (br) | ÷ (get_leaderboard $lb ms + /ping $ping ms) |"
    echo "|---|---:|---:|---:|"
    for path in $PAGES; do
        # The first view computes what the state keeps (the chances take seconds at 10,000).
        curl -fs -o /dev/null -m 60 -H "$BROWSER" -H "Cookie: $cookie" "$base$path"
        lat=$(best_latency "$base$path" -H "$BROWSER" -H "Cookie: $cookie")
        bytes=$(curl -fs -o /dev/null -w '%{size_download}' -H "$BROWSER" -H "Cookie: $cookie" "$base$path")
        awk -v p="$path" -v t="$lat" -v b="$bytes" -v l="$lb" -v g="$ping" 'BEGIN {
            printf "| %s | %s | %s | %.2f× |\n", p, t, b, t / (l + g) }'
    done
fi
awk '/^VmRSS|^VmHWM/ { printf "%s %.0f MB  ", $1, $2 / 1024 } END { print "" }' "/proc/$server/status"
