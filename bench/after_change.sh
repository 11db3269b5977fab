#!/usr/bin/env bash
# The first page after a change, for two builds side by side: both servers run at once, each on a
# pool made by its own make_pool (29 June 12:00), and the rounds alternate between them, so that
# both fall into the same speed steps of this machine. A round changes one prediction of
# deelnemer2 with the sqlite3 shell (a write from a second process), then asks the page signed in
# as deelnemer1 with a browser's headers. Prints per build the median wall time and the server's
# CPU time per request.
# Usage: bench/after_change.sh <build dir> <build dir of an earlier version>. Prints Markdown.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
BUILDS=("$2" "$1")
SIZES=${SIZES:-"1000 10000"}
ROUNDS=${ROUNDS:-10}
PAGES=${PAGES:-"/voorspellingen/wedstrijden /"}
BROWSER='Accept-Encoding: gzip, deflate, br'

dir=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
"$1/bench/make_sessions" bench-secret 2 >"$dir/cookies"
cookie=$(sed -n 1p "$dir/cookies")

label() {
    local source_dir
    source_dir=$(awk -F= '/^CMAKE_HOME_DIRECTORY/ { print $2 }' "$1/CMakeCache.txt")
    git -C "$source_dir" log -1 --format=%h 2>/dev/null || basename "$source_dir"
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| participants | page | $(label "${BUILDS[0]}"): ms | CPU ms | $(label "${BUILDS[1]}"): ms | CPU ms |"
echo "|---:|---|---:|---:|---:|---:|"
for size in $SIZES; do
    ports=()
    pids=()
    for i in 0 1; do
        mkdir -p "$dir/$i"
        rm -f "$dir/$i"/kopbalpot.db*
        "${BUILDS[$i]}/bench/make_pool" "$dir/$i/kopbalpot.db" "$size" all
        ports[$i]=$(free_port)
        PROGRAMDATA=$dir/$i KOPBALPOT_DATA_DIR=$dir/$i PORT=${ports[$i]} HOST=127.0.0.1 KOPBALPOT_NOW=2026-06-29T12:00:00 \
            SECRET_KEY=bench-secret ADMIN_PASS=bench-admin "${BUILDS[$i]}/kopbalpot" --no-ui >"$dir/$i/server.log" 2>&1 &
        pids[$i]=$!
    done
    for i in 0 1; do for _ in $(seq 100); do curl -fs "http://127.0.0.1:${ports[$i]}/ping" >/dev/null && break; sleep 0.1; done; done
    for path in $PAGES; do
        declare -A ticks=()
        for i in 0 1; do : >"$dir/$i/times"; ticks[$i]=0; done
        for round in $(seq "$ROUNDS"); do
            for i in 0 1; do
                sqlite3 "$dir/$i/kopbalpot.db" \
                    "UPDATE match_preds SET home_goals = $(( round % 3 )) WHERE participant_id = 2 AND grp = 'A' AND match_idx = 0"
                before=$(cpu_ticks "${pids[$i]}")
                curl -fs -o /dev/null -w '%{time_total}\n' -H "$BROWSER" -H "Cookie: $cookie" \
                    "http://127.0.0.1:${ports[$i]}$path" >>"$dir/$i/times"
                ticks[$i]=$(( ticks[$i] + $(cpu_ticks "${pids[$i]}") - before ))
            done
        done
        line="| $size | $path |"
        for i in 0 1; do
            line+=" $(awk '{ print $1 * 1000 }' "$dir/$i/times" | median | xargs printf '%.0f') |"
            line+=" $(( ticks[$i] * 1000 / $(getconf CLK_TCK) / ROUNDS )) |"
        done
        echo "$line"
    done
    for i in 0 1; do kill "${pids[$i]}"; wait "${pids[$i]}" 2>/dev/null || true; done
done
