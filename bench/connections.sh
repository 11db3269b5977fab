#!/usr/bin/env bash
# Connections under load against the real binary on a pool of 1,000 participants with every
# result (29 June 12:00): slow readers of the biggest page, slow heads from 257 addresses, and
# pages per second from one address at 64 connections. Figures as plain lines per build.
# Usage: bench/connections.sh <build dir> [<build dir> ...]; each build is measured in turn.
# READERS, IDENTITY_READERS (readers without Accept-Encoding, as many as READERS unless set: an
# earlier build may need gigabytes for them), HEADS (may list several counts, "4000 4500"),
# RUN_SECONDS and PAGE change the runs; PARTS picks some of "readers heads office".
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
SIZE=${SIZE:-1000}
READERS=${READERS:-300}
HEADS=${HEADS:-4000 4500}
RUN_SECONDS=${RUN_SECONDS:-40}
IDENTITY_READERS=${IDENTITY_READERS:-$READERS}
PAGE=${PAGE:-/voorspellingen/overzicht}
PARTS=${PARTS:-readers heads office}
BROWSER='Accept-Encoding: gzip, deflate, br'

server=""
dir=""
trap '[ -n "$server" ] && kill $server 2>/dev/null; [ -n "$dir" ] && rm -rf "$dir"' EXIT

# Starts the build in $1 on a fresh copy of the pool; sets server, port, base, cookie.
start_server() {
    port=$(free_port)
    cp "$pool" "$dir/kopbalpot.db"
    rm -f "$dir"/kopbalpot.db-wal "$dir"/kopbalpot.db-shm
    PROGRAMDATA=$dir KOPBALPOT_DATA_DIR=$dir PORT=$port HOST=127.0.0.1 KOPBALPOT_NOW=2026-06-29T12:00:00 \
        SECRET_KEY=bench-secret ADMIN_PASS=bench-admin "$1/kopbalpot" --no-ui >"$dir/server.log" 2>&1 &
    server=$!
    base=http://127.0.0.1:$port
    for _ in $(seq 100); do curl -fs "$base/ping" >/dev/null && break; sleep 0.1; done
    cookie=$(head -1 "$dir/cookies")
    # The first request builds the pool's kept state; the figures start from a warm server.
    curl -fs -o /dev/null -H "$BROWSER" -H "Cookie: $cookie" "$base$PAGE"
    sleep 2
}

stop_server() {
    kill $server
    wait $server 2>/dev/null || true
    server=""
}

for build in "$@"; do
    dir=$(mktemp -d)
    pool=$dir/pool.db
    "$build/bench/make_pool" "$pool" "$SIZE" all
    "$build/bench/make_sessions" bench-secret "$READERS" >"$dir/cookies"
    source_dir=$(awk -F= '/^CMAKE_HOME_DIRECTORY/ { print $2 }' "$build/CMakeCache.txt")
    commit=$(git -C "$source_dir" log -1 --format=%h 2>/dev/null || echo "no git")
    echo "## $build ($commit), load average $(cut -d' ' -f1 /proc/loadavg)"
    if [[ " $PARTS " == *" readers "* ]]; then
        for mode in visitor signed-in participants identity; do
            start_server "$build"
            case $mode in
                visitor) extra=() ;;
                signed-in) extra=(--cookie "$cookie") ;;
                participants) extra=(--cookie "$cookie" --cookies "$dir/cookies") ;;
                identity) extra=(--identity) ;;
            esac
            count=$READERS
            [ $mode = identity ] && count=$IDENTITY_READERS
            echo "### readers, $mode"
            python3 bench/connections.py readers "$port" "$server" "$PAGE" "$count" "$RUN_SECONDS" \
                --too-slow 20 "${extra[@]}"
            grep -o 'VmHWM:.*' "/proc/$server/status" || true
            stop_server
        done
    fi
    if [[ " $PARTS " == *" heads "* ]]; then
        for count in $HEADS; do
            start_server "$build"
            echo "### slow heads: $count"
            python3 bench/connections.py heads "$port" "$count" 257 "$RUN_SECONDS" --probe /ping
            stop_server
        done
    fi
    if [[ " $PARTS " == *" office "* ]]; then
        start_server "$build"
        echo "### one address, 64 connections: / signed in (avg ms, p99 ms, requests/s, requests, socket errors, non-2xx)"
        DURATION=10s wrk_run 64 -H "$BROWSER" -H "Cookie: $cookie" "$base/"
        echo "### one address, 64 connections: $PAGE signed in"
        DURATION=10s wrk_run 64 -H "$BROWSER" -H "Cookie: $cookie" "$base$PAGE"
        echo "### one address, 48 connections: page and scripts in turn"
        DURATION=10s wrk_run 48 -s bench/office.lua -H "$BROWSER" -H "Cookie: $cookie" "$base/"
        stop_server
    fi
    rm -rf "$dir"
    dir=""
done
