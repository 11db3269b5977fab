#!/usr/bin/env bash
# Pages and saves at 1,000 and 10,000 participants over HTTP, for one build or several in the
# same run (the earlier ones first): each build on pools made by its own make_pool (complete
# predictions, all group and knock-out results), with a browser's headers and deelnemer1's
# session cookie.
#   - pages, 29 June 12:00: 1 connection, best of three runs, with the database unchanged; then
#     the first request right after a save (median of 5: a save by deelnemer2, unlocked for it,
#     then at once the page); /  with 16 connections, and VmRSS / VmHWM of the server after it;
#   - saves, 11 June 19:00 (the evening of the deadline): bench/saves.py saves all 72 scores
#     over 2 connections, alone and while wrk reads / over 16 connections; VmHWM of the server and
#     the size of its write-ahead log after that.
# Usage: bench/speed.sh <build dir> [<build dir of an earlier version> ...]. Prints Markdown.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
AFTER=${1:-build-bench}
SIZES=${SIZES:-"1000 10000"}
export DURATION=${DURATION:-3s}
SAVE_SECONDS=${SAVE_SECONDS:-5}
BROWSER='Accept-Encoding: gzip, deflate, br'
PAGES="/ping /voorspellingen/wedstrijden /deelnemer/1 / /poulestanden /stand"

server=""
dir=""
trap '[ -n "$server" ] && kill $server 2>/dev/null; [ -n "$dir" ] && rm -rf "$dir"' EXIT

start_server() {  # <build> <clock>: a server on a copy of $dir/pool.db; sets server, base
    cp "$dir/pool.db" "$dir/kopbalpot.db"
    rm -f "$dir/kopbalpot.db-wal" "$dir/kopbalpot.db-shm"
    local port
    port=$(free_port)
    PROGRAMDATA=$dir KOPBALPOT_DATA_DIR=$dir PORT=$port HOST=127.0.0.1 KOPBALPOT_NOW=$2 \
        SECRET_KEY=bench-secret ADMIN_PASS=bench-admin "$1/kopbalpot" --no-ui >"$dir/server.log" 2>&1 &
    server=$!
    base=http://127.0.0.1:$port
    for _ in $(seq 100); do curl -fs "$base/ping" >/dev/null && break; sleep 0.1; done
}

stop_server() {
    kill $server
    wait $server 2>/dev/null || true
    server=""
}

# One save of every group score by the session in $1, as the entry page sends it.
save() {
    local scores="" g i
    for g in A B C D E F G H I J K L; do
        for i in 0 1 2 3 4 5; do scores+="\"${g}_$i\": {\"h\": $(( RANDOM % 4 )), \"a\": $(( RANDOM % 3 ))}, "; done
    done
    curl -fs -o /dev/null -H "Cookie: $1" -H 'Content-Type: application/json' \
        --data "{\"scores\": {${scores%, }}}" "$base/voorspellingen/wedstrijden"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The figures of the build in $1 at $2 participants as "key value" lines into the file $3.
figures() {
    local build=$1 size=$2 out=$3 cookie saver path
    dir=$(mktemp -d)
    "$build/bench/make_pool" "$dir/pool.db" "$size" all
    # deelnemer2 may still save after the deadline, so that the pages can be asked right after a save.
    sqlite3 "$dir/pool.db" "UPDATE participants SET unlocked = 1 WHERE id = 2"
    "$AFTER/bench/make_sessions" bench-secret 4 >"$dir/cookies"
    cookie=$(sed -n 1p "$dir/cookies")
    saver=$(sed -n 2p "$dir/cookies")

    start_server "$build" 2026-06-29T12:00:00
    for path in $PAGES; do curl -fs -o /dev/null -H "$BROWSER" -H "Cookie: $cookie" "$base$path"; done
    for path in $PAGES; do echo "page $path $(best_latency -H "$BROWSER" -H "Cookie: $cookie" "$base$path")" >>"$out"; done
    for path in $PAGES; do
        [ "$path" = /ping ] && continue
        for _ in 1 2 3 4 5; do
            save "$saver"
            curl -fs -o /dev/null -w '%{time_total}\n' -H "$BROWSER" -H "Cookie: $cookie" "$base$path"
        done | awk '{ print $1 * 1000 }' | median | xargs echo "changed $path" >>"$out"
    done
    local rps
    read -r _ _ rps _ _ _ < <(DURATION=5s wrk_run 16 -H "$BROWSER" -H "Cookie: $cookie" "$base/")
    echo "home16 $rps" >>"$out"
    echo "rss $(awk '/VmRSS/ { print int($2 / 1024) }' /proc/$server/status)" >>"$out"
    echo "hwm $(awk '/VmHWM/ { print int($2 / 1024) }' /proc/$server/status)" >>"$out"
    stop_server

    # Signed in at the second server's moment: a sign-in from the future counts as none.
    KOPBALPOT_NOW=2026-06-11T19:00:00 "$AFTER/bench/make_sessions" bench-secret 4 >"$dir/cookies"
    cookie=$(sed -n 1p "$dir/cookies")
    start_server "$build" 2026-06-11T19:00:00
    curl -fs -o /dev/null -H "$BROWSER" -H "Cookie: $cookie" "$base/"
    echo "saves_alone $(python3 bench/saves.py "${base##*:}" "$dir/cookies" "$SAVE_SECONDS" 2)" >>"$out"
    wrk -t 4 -c 16 -d "$(( SAVE_SECONDS + 3 ))s" -H "$BROWSER" -H "Cookie: $cookie" "$base/" >"$dir/readers" &
    local readers=$!
    sleep 1
    echo "saves_read $(python3 bench/saves.py "${base##*:}" "$dir/cookies" "$SAVE_SECONDS" 2)" >>"$out"
    wait $readers
    echo "readers $(awk '/Requests\/sec/ { print $2 }' "$dir/readers")" >>"$out"
    echo "save_hwm $(awk '/VmHWM/ { print int($2 / 1024) }' /proc/$server/status)" >>"$out"
    echo "wal $(( $(stat -c %s "$dir/kopbalpot.db-wal" 2>/dev/null || echo 0) / 1048576 ))" >>"$out"
    stop_server
    local source_dir
    source_dir=$(awk -F= '/^CMAKE_HOME_DIRECTORY/ { print $2 }' "$build/CMakeCache.txt")
    echo "label $(git -C "$source_dir" log -1 --format=%h 2>/dev/null || basename "$source_dir")" >>"$out"
    rm -rf "$dir"
    dir=""
}

value() { awk -v k="$2" '{ key = $1; if ($1 == "page" || $1 == "changed") key = $1 " " $2 } key == k { n = split(k, parts, " "); $1 = ""; if (n == 2) $2 = ""; sub(/^ +/, ""); print; exit }' "$1"; }

builds=()
for (( i = $#; i >= 1; i-- )); do builds+=("${!i}"); done
[ ${#builds[@]} -gt 0 ] || builds=("$AFTER")
declare -A files=()
for size in $SIZES; do
    for b in "${builds[@]}"; do
        f=$(mktemp)
        figures "$b" "$size" "$f"
        files["$size $b"]=$f
    done
done

header="| measure |"
rule="|---|"
for size in $SIZES; do
    for b in "${builds[@]}"; do
        header+=" $size: $(value "${files["$size $b"]}" label) |"
        rule+="---:|"
    done
done
echo
echo "$header"
echo "$rule"
row() {  # <label> <key> [<field of the value>]
    local line="| $1 |" v
    for size in $SIZES; do
        for b in "${builds[@]}"; do
            v=$(value "${files["$size $b"]}" "$2")
            [ -n "${3:-}" ] && v=$(awk -v n="$3" '{ print $n }' <<<"$v")
            line+=" $v |"
        done
    done
    echo "$line"
}
for path in $PAGES; do row "$path, unchanged: ms" "page $path"; done
for path in $PAGES; do [ "$path" = /ping ] || row "$path, right after a save: ms" "changed $path"; done
row "/ over 16 connections: requests/s" home16
row "VmRSS after that: MB" rss
row "VmHWM: MB" hwm
row "full group save alone, p50 ms" saves_alone 1
row "full group save alone, p99 ms" saves_alone 2
row "full group save while 16 connections read /, p50 ms" saves_read 1
row "full group save while 16 connections read /, p99 ms" saves_read 2
row "saves in ${SAVE_SECONDS} s alone / while reading" saves_alone 4
row "… while reading" saves_read 4
row "/ read meanwhile: requests/s" readers
row "VmHWM after the saves: MB" save_hwm
row "write-ahead log after the saves: MB" wal
rm -f "${files[@]}"
