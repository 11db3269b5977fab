#!/usr/bin/env bash
# The chat widget's polling against the pages: signed-in / and /poulestanden at 1,000 participants
# (the pool of bench/pages.sh, 29 June), each measured quiet and while 1,000 open pages poll
# (200 polls/s, plus their pings once a minute), in alternating rounds of one run.
# Usage: bench/chat.sh <build dir with bench/make_pool, bench/make_sessions and kopbalpot>.
# JOURNAL=wal (an experiment for the choice of journal mode) sets the pool file's journal mode
# before the server starts; by default the file stays as the program creates it. Prints Markdown.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
SECONDS_PER_RUN=${SECONDS_PER_RUN:-5}
SIZE=${SIZE:-1000}
ROUNDS=${ROUNDS:-3}
# 1,000 pages: a poll each every 5 s, a ping each every 60 s.
RATE=$(( SIZE / 5 + SIZE / 60 ))
# Pollers stay below the server's 16 connections per address, next to the page's own.
POLL_THREADS=12
AE='Accept-Encoding: gzip, deflate, br'

source bench/lib.sh

# One keep-alive connection on a signed-in page, as a browser asks for it: "<average ms> <p99 ms>".
page_run() {
    local avg p99 n timeouts bad
    read -r avg p99 _ n timeouts bad < <(DURATION=${SECONDS_PER_RUN}s wrk_run 1 -H "$AE" -H "Cookie: $page_cookie" "$base$1")
    if [ "$bad" != 0 ] || [ "$timeouts" != 0 ] || [ "$n" = 0 ]; then echo "ERROR ERROR"; else echo "$avg $p99"; fi
}

# "<average ms> <p50 ms> <p99 ms> <requests/s>" of the pollers' wrk output on stdin; "ERROR" on any
# error answer.
poll_figures() {
    awk '
        function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
        $1 == "Latency" && $2 != "Distribution" { avg = ms($2) }
        $1 == "50%" { p50 = ms($2) }
        $1 == "99%" { p99 = ms($2) }
        /Requests\/sec/ { rps = $2 }
        /Non-2xx|Socket errors/ { bad = 1 }
        END { if (bad) print "ERROR ERROR ERROR ERROR"; else printf "%.2f %.2f %.2f %.0f\n", avg, p50, p99, rps }'
}

dir=$(mktemp -d)
"$BUILD/bench/make_pool" "$dir/kopbalpot.db" "$SIZE" all
"$BUILD/bench/make_sessions" bench-secret "$SIZE" >"$dir/cookies"
if [ -n "${JOURNAL:-}" ]; then sqlite3 "$dir/kopbalpot.db" "PRAGMA journal_mode=$JOURNAL" >/dev/null; fi
journal=$(sqlite3 "$dir/kopbalpot.db" 'PRAGMA journal_mode')
port=$(free_port)
PROGRAMDATA=$dir KOPBALPOT_DATA_DIR=$dir PORT=$port HOST=127.0.0.1 KOPBALPOT_NOW=2026-06-29T12:00:00 \
    SECRET_KEY=bench-secret ADMIN_PASS=bench-admin "$BUILD/kopbalpot" --no-ui >"$dir/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$dir"' EXIT
base=http://127.0.0.1:$port
for _ in $(seq 100); do curl -fs "$base/ping" >/dev/null && break; sleep 0.1; done

# The pages are asked by deelnemer1 signed in with the ordinary form.
curl -fs -o /dev/null -c "$dir/jar" --data 'email=deelnemer1@example.com&password=geheim123' "$base/inloggen"
page_cookie=$(awk '$6 == "kopbalpot_session" { print $6 "=" $7 }' "$dir/jar")
[ -n "$page_cookie" ] || { echo "sign-in failed" >&2; exit 1; }

# A room with some history, one message from each of 40 participants (one participant may send
# only 5 in 10 s); the widgets ask for what came after its newest message.
for i in $(seq 40); do
    curl -fs -o /dev/null -H "Cookie: $(sed -n "${i}p" "$dir/cookies")" -H 'Content-Type: application/json' \
        --data "{\"message\": \"bericht $i\"}" "$base/chat/send"
done

poll_load() {
    COOKIES=$dir/cookies RATE=$RATE THREADS=$POLL_THREADS SINCE=40 \
        wrk -t "$POLL_THREADS" -c "$POLL_THREADS" -d "$1s" --latency -s bench/chat_poll.lua "$base/chat/messages"
}

# Every participant online before the first round, as with 1,000 pages open for a while.
read -r warm _ < <(poll_load 6 | poll_figures)
[ "$warm" != ERROR ] || { echo "polls failed" >&2; exit 1; }

declare -A quiet_avg=() quiet_p99=() polled_avg=() polled_p99=()
poll_rows=()
for round in $(seq "$ROUNDS"); do
    for path in / /poulestanden; do
        read -r avg p99 < <(page_run "$path")
        quiet_avg[$path]="${quiet_avg[$path]:-} $avg"
        quiet_p99[$path]="${quiet_p99[$path]:-} $p99"
    done
    poll_load $(( 2 * SECONDS_PER_RUN + 2 )) >"$dir/poll.out" &
    poller=$!
    sleep 1
    for path in / /poulestanden; do
        read -r avg p99 < <(page_run "$path")
        polled_avg[$path]="${polled_avg[$path]:-} $avg"
        polled_p99[$path]="${polled_p99[$path]:-} $p99"
    done
    wait $poller
    read -r pavg p50 pp99 prps < <(poll_figures <"$dir/poll.out")
    poll_rows+=("| $round | $prps | $p50 | $pp99 | $pavg |")
done

best() { tr ' ' '\n' | awk 'NF { if (min == "" || $1 + 0 < min + 0) min = $1 } END { print min }'; }
median() { tr ' ' '\n' | awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo
echo "Journal mode: $journal. Pages at $SIZE participants, 1 connection, ${SECONDS_PER_RUN} s per run, $ROUNDS rounds: best (median) of the rounds."
echo
echo "| page | quiet: ms per request | with polling | ratio of the best | quiet p99 ms | with polling p99 ms |"
echo "|---|---:|---:|---:|---:|---:|"
for path in / /poulestanden; do
    qa=$(best <<<"${quiet_avg[$path]}"); pa=$(best <<<"${polled_avg[$path]}")
    qm=$(median <<<"${quiet_avg[$path]}"); pm=$(median <<<"${polled_avg[$path]}")
    qp=$(median <<<"${quiet_p99[$path]}"); pp=$(median <<<"${polled_p99[$path]}")
    ratio=$(awk -v a="$pa" -v b="$qa" 'BEGIN { printf "%.2f", a / b }')
    echo "| $path signed in | $qa ($qm) | $pa ($pm) | ${ratio}× | $qp | $pp |"
done
echo
echo "Polling: $POLL_THREADS connections paced to $RATE requests/s (every 13th a ping), $SIZE participants in turn."
echo
echo "| round | requests/s | p50 ms | p99 ms | average ms |"
echo "|---:|---:|---:|---:|---:|"
printf '%s\n' "${poll_rows[@]}"
