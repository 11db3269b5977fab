#!/usr/bin/env bash
# A signed-in participant's own pages against /ping, database unchanged, for one build or several
# side by side: every build's server runs at once on its own copy of the same pool, and the
# rounds alternate between them, so a change in this machine's speed hits every build alike.
# Browser headers and deelnemer1's session cookie, 29 June 12:00, one keep-alive connection;
# each figure is the best of ROUNDS wrk runs (bench/lib.sh), in ms.
# Usage: bench/own_pages.sh <build dir> [<other build dir> ...]. Prints Markdown.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
SIZES=${SIZES:-"1000 10000"}
ROUNDS=${ROUNDS:-3}
export DURATION=${DURATION:-3s}
BROWSER='Accept-Encoding: gzip, deflate, br'
PAGES="/ping /voorspellingen/wedstrijden /deelnemer/1"
builds=("${@:-build-bench}")

servers=()
dir=$(mktemp -d)
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null; done; rm -rf "$dir"' EXIT

best() { grep . | sort -g | head -1; }
label() { git -C "$(awk -F= '/^CMAKE_HOME_DIRECTORY/ { print $2 }' "$1/CMakeCache.txt")" log -1 --format=%h 2>/dev/null || basename "$1"; }

header="| participants | page |"
rule="|---:|---|"
for b in "${builds[@]}"; do header+=" $(label "$b"): ms | ratio |"; rule+="---:|---:|"; done
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "$header"
echo "$rule"
for size in $SIZES; do
    rm -rf "$dir"/*
    "${builds[0]}/bench/make_pool" "$dir/pool.db" "$size" all
    "${builds[0]}/bench/make_sessions" bench-secret 1 >"$dir/cookies"
    cookie=$(sed -n 1p "$dir/cookies")
    bases=()
    for i in "${!builds[@]}"; do
        mkdir -p "$dir/$i"
        cp "$dir/pool.db" "$dir/$i/kopbalpot.db"
        port=$(free_port)
        PROGRAMDATA=$dir/$i KOPBALPOT_DATA_DIR=$dir/$i PORT=$port HOST=127.0.0.1 KOPBALPOT_NOW=2026-06-29T12:00:00 \
            SECRET_KEY=bench-secret ADMIN_PASS=bench-admin "${builds[$i]}/kopbalpot" --no-ui >"$dir/$i/server.log" 2>&1 &
        servers+=($!)
        bases+=("http://127.0.0.1:$port")
        for _ in $(seq 100); do curl -fs "http://127.0.0.1:$port/ping" >/dev/null && break; sleep 0.1; done
        for path in $PAGES; do curl -fs -o /dev/null -H "$BROWSER" -H "Cookie: $cookie" "http://127.0.0.1:$port$path"; done
    done
    declare -A runs=()
    for _ in $(seq "$ROUNDS"); do
        for path in $PAGES; do
            for i in "${!builds[@]}"; do
                read -r avg _ _ n timeouts bad < <(wrk_run 1 -H "$BROWSER" -H "Cookie: $cookie" "${bases[$i]}$path")
                [ "$bad" = 0 ] && [ "$timeouts" = 0 ] && [ "$n" != 0 ] || avg=ERROR
                runs["$i $path"]+="$avg"$'\n'
            done
        done
    done
    for path in $PAGES; do
        line="| $size | $path |"
        for i in "${!builds[@]}"; do
            v=$(best <<<"${runs["$i $path"]}")
            ping=$(best <<<"${runs["$i /ping"]}")
            line+=" $v | $(awk -v a="$v" -v b="$ping" 'BEGIN { printf "%.1f×", a / b }') |"
        done
        echo "$line"
    done
    for s in "${servers[@]}"; do kill "$s"; wait "$s" 2>/dev/null || true; done
    servers=()
    unset runs
done
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
