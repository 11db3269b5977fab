#!/usr/bin/env bash
# What every page costs as the pool grows, and what a new result and a stream of saves do to the
# pages, for one build or several side by side: at each size (SIZES) every build's server runs at
# once on its own copy of the same pool, and the rounds alternate between the builds, so a change
# in this machine's speed hits every build alike. The pool: SIZE approved participants with
# complete predictions and the 33 group results played by 20 June 12:00 (make_pool "played");
# the servers run at that moment (KOPBALPOT_NOW). Every request carries a browser's
# Accept-Encoding and, where signed in, deelnemer1's session cookie (bench/make_sessions).
#
# Parts (PARTS, any of "pages after memory saves", run in that order at each size):
#   pages   every page a visitor or participant opens, database unchanged: the median latency of
#           a 1-connection wrk run of DURATION per page and build, median of ROUNDS runs, beside
#           /ping and the goal it is held to. DAY_QUERY (e.g. '?dag=2026-06-19') adds one day of
#           the predictions overview.
#   after   a new group result saved by the administrator on /admin/groepen as the page saves it,
#           while CLIENTS signed-in participants ask /, /stand, /kansen, /dashboard, /poulestanden
#           and the overview in turn every 50 ms (bench/scale.py after): the save, the slowest
#           first page after it, the slowest page in the 2 s after it, when the last slow page came
#           in (3x its quiet median, the second before the save, and at least SLOW_FLOOR_MS, 10 ms),
#           and the pages over 200 ms.
#           AFTER_ROUNDS rounds, each on another match, medians.
#   memory  VmRSS and VmHWM of each server after every page once more, one more result and every
#           page again, with whatever the parts before did (VmHWM is the peak of the whole run).
#   saves   at SAVES_SIZE participants only, on servers of their own at SAVES_NOW (default the
#           deadline's evening, 11 June 19:00, on a pool with the results played by then: none):
#           16 connections of wrk read / (signed in) for SAVE_SECONDS alone, then while SAVERS
#           participants save their whole group stage at SAVE_RATE per second in all
#           (bench/scale.py saves); SAVE_ROUNDS rounds, medians. SAVES_NOW=2026-06-20T12:00:00
#           saves beside the pool of the other parts (the savers are unlocked).
# Before each measurement the script waits until every server is idle (work after a change,
# such as the chances, may run in the background).
#
# Usage: taskset -c 4-14 bench/scale.sh <build dir> [<other build dir> ...]
#        SIZES="100 1000 10000" PARTS="pages after memory saves" ROUNDS=3 DURATION=1s AFTER_ROUNDS=5
#        PORT_BASE=<first of consecutive ports for the servers> (else free ones). Prints Markdown.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
SIZES=${SIZES:-"100 1000 10000"}
PARTS=${PARTS:-"pages after memory saves"}
ROUNDS=${ROUNDS:-3}
DURATION=${DURATION:-1s}
AFTER_ROUNDS=${AFTER_ROUNDS:-5}
CLIENTS=${CLIENTS:-4}
SAVES_SIZE=${SAVES_SIZE:-1000}
SAVE_RATE=${SAVE_RATE:-600}
SAVE_SECONDS=${SAVE_SECONDS:-5}
SAVE_ROUNDS=${SAVE_ROUNDS:-2}
SAVES_NOW=${SAVES_NOW:-2026-06-11T19:00:00}
SAVERS=${SAVERS:-8}
DAY_QUERY=${DAY_QUERY:-}
ADMIN_PASS=${ADMIN_PASS:-bench-admin}
NOW=2026-06-20T12:00:00
BROWSER='Accept-Encoding: gzip, deflate, br'
builds=("${@:-build-bench}")
# Matches not played by 20 June 12:00, in the order of their kick-off: one per result entered.
MATCHES=(F_3 E_2 E_3 H_2 G_2 H_3 G_3 J_2 I_2 I_3 J_3 L_2 K_2 L_3 K_3)

# "label|path|who|goal": who is "in" (deelnemer1) or "out" (a visitor); goal "3x" (of /ping),
# a number of ms, or "-" (none set).
PAGES=(
    "/ping|/ping|in|-"
    "/voorspellingen|/voorspellingen|in|3x"
    "/voorspellingen/wedstrijden|/voorspellingen/wedstrijden|in|3x"
    "/voorspellingen/knockout|/voorspellingen/knockout|in|3x"
    "/deelnemer/1 (own)|/deelnemer/1|in|3x"
    "/ (visitor)|/|out|3x"
    "/ (signed in)|/|in|3x"
    "/stand|/stand|in|50"
    "/poulestanden|/poulestanden|in|50"
    "/groepstanden|/groepstanden|in|50"
    "/groepen|/groepen|in|-"
    "/schema|/schema|in|-"
    "/reglement|/reglement|in|-"
    "/tv|/tv|in|-"
    "/kansen|/kansen|in|50"
    "/correcties|/correcties|in|-"
    "/dashboard|/dashboard|in|50"
    "/dashboard/kampioen|/dashboard/kampioen|in|50"
    "/dashboard/consensus|/dashboard/consensus|in|50"
    "/dashboard/h2h|/dashboard/h2h|in|50"
    "/dashboard/badges|/dashboard/badges|in|50"
    "/dashboard/rangwisseling|/dashboard/rangwisseling|in|50"
    "/voorspellingen/overzicht (as opened)|/voorspellingen/overzicht|in|50"
    "/voorspellingen/overzicht?dag=alles|/voorspellingen/overzicht?dag=alles|in|-"
    "/schema.ics|/schema.ics|in|-"
)
[ -n "$DAY_QUERY" ] && PAGES+=("/voorspellingen/overzicht$DAY_QUERY|/voorspellingen/overzicht$DAY_QUERY|in|50")

dir=$(mktemp -d)
servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null; done; rm -rf "$dir"' EXIT
has() { [[ " $PARTS " == *" $1 "* ]]; }
log() { echo "$(date +%T) $*" >&2; }
label() {
    local source_dir
    source_dir=$(awk -F= '/^CMAKE_HOME_DIRECTORY/ { print $2 }' "$1/CMakeCache.txt")
    echo "$(basename "$1")@$(git -C "$source_dir" log -1 --format=%h 2>/dev/null || echo '?')"
}
median() { grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }'; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
status_mb() { awk -v k="$2:" '$1 == k { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
# The request headers of "in" / "out" into the array req.
headers_of() { req=(-H "$BROWSER"); [ "$1" = out ] || req+=(-H "Cookie: $cookie"); }

# Until no server spent more than 20 ms of CPU in half a second (at most IDLE_MAX seconds).
wait_idle() {
    local start=$SECONDS before after s
    while (( SECONDS - start < ${IDLE_MAX:-60} )); do
        before=0 after=0
        for s in "${servers[@]}"; do before=$(( before + $(cpu_ticks "$s") )); done
        sleep 0.5
        for s in "${servers[@]}"; do after=$(( after + $(cpu_ticks "$s") )); done
        (( after - before <= 2 )) && return
    done
    log "servers still busy after ${IDLE_MAX:-60} s"
}

# The median latency in ms of one wrk connection for DURATION, or ERROR when an answer was not
# a 2xx, timed out, or none came.
wrk_p50() {
    wrk -t 1 -c 1 -d "$DURATION" --timeout 10s --latency "$@" | awk '
        function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /m$/) return v * 60000; if (v ~ /s$/) return v * 1000; return v }
        BEGIN { p50 = ""; n = 0; bad = 0 }
        $1 == "50%" { p50 = sprintf("%.3f", ms($2)) }
        / requests in / { n = $1 }
        /Socket errors/ || /Non-2xx/ { bad = 1 }
        END { print (bad || n == 0 || p50 == "") ? "ERROR" : p50 }'
}

# Every page once as its visitor sees it, on server $1.
visit_all() {
    local entry path w req
    for entry in "${PAGES[@]}"; do
        IFS='|' read -r _ path w _ <<<"$entry"
        headers_of "$w"
        curl -fs -o /dev/null --max-time 120 "${req[@]}" "${bases[$1]}$path" || log "$path: failed on ${builds[$1]}"
    done
}

# One result on server $1 while the readers read (bench/scale.py after); prints its figures.
result_round() {
    local i=$1 match=$2 n=$3
    python3 bench/scale.py after "${ports[$i]}" "${admins[$i]}" "$dir/cookies" "$dir/$i/kopbalpot.db" \
        "$match" $(( n % 4 )) $(( (n + 1) % 3 )) "$CLIENTS"
}

# The pool of $1 participants with the results played by $2 in $dir/pool.db, by the first build
# whose make_pool knows "played"; the session cookies of its first participants at $2 in
# $dir/cookies, deelnemer1's in $cookie.
make_played_pool() {
    local b
    for b in "${builds[@]}"; do
        rm -f "$dir"/pool.db*
        "$b/bench/make_pool" "$dir/pool.db" "$1" played "${2%:*}" 2>/dev/null && break
    done
    [ -s "$dir/pool.db" ] || { echo "no make_pool of ${builds[*]} makes a \"played\" pool" >&2; exit 1; }
    # Savers may still save after the deadline.
    sqlite3 "$dir/pool.db" "UPDATE participants SET unlocked = 1 WHERE id BETWEEN 2 AND $(( SAVERS + 1 ))"
    log "pool of $1 participants, $(sqlite3 "$dir/pool.db" 'SELECT COUNT(*) FROM match_results') results, at $2"
    KOPBALPOT_NOW=$2 "${builds[0]}/bench/make_sessions" bench-secret $(( SAVERS + 1 > CLIENTS ? SAVERS + 1 : CLIENTS )) >"$dir/cookies"
    cookie=$(sed -n 1p "$dir/cookies")
}

start_servers() {  # <clock>
    ports=() bases=() admins=() servers=()
    local i port
    for i in "${!builds[@]}"; do
        mkdir -p "$dir/$i"
        rm -f "$dir/$i"/kopbalpot.db*
        cp "$dir/pool.db" "$dir/$i/kopbalpot.db"
        if [ -n "${PORT_BASE:-}" ]; then port=$(( PORT_BASE + i )); else port=$(free_port); fi
        PROGRAMDATA=$dir/$i KOPBALPOT_DATA_DIR=$dir/$i PORT=$port HOST=127.0.0.1 KOPBALPOT_NOW=$1 \
            SECRET_KEY=bench-secret ADMIN_PASS=$ADMIN_PASS "${builds[$i]}/kopbalpot" --no-ui >"$dir/$i/server.log" 2>&1 &
        servers+=($!)
        ports+=("$port")
        bases+=("http://127.0.0.1:$port")
    done
    for i in "${!builds[@]}"; do
        for _ in $(seq 100); do curl -fs "${bases[$i]}/ping" >/dev/null && break; sleep 0.1; done
        curl -fs -o /dev/null -c "$dir/jar" --data "pass=$ADMIN_PASS" "${bases[$i]}/admin/login"
        admins+=("$(awk '$6 == "kopbalpot_session" { print $6 "=" $7 }' "$dir/jar")")
        [ -n "${admins[$i]}" ] || { echo "admin sign-in failed on ${builds[$i]}" >&2; exit 1; }
        rm -f "$dir/jar"
    done
}

stop_servers() {
    local s
    for s in "${servers[@]}"; do kill "$s"; wait "$s" 2>/dev/null || true; done
    servers=()
}

# --- the parts, at one size; each appends its rows to $dir/<part>.md ------------------------

part_pages() {
    local size=$1 entry name path w goal i round v ping ratio cell mark line req
    declare -A runs=()
    for round in $(seq "$ROUNDS"); do
        for entry in "${PAGES[@]}"; do
            IFS='|' read -r name path w _ <<<"$entry"
            for i in "${!builds[@]}"; do
                headers_of "$w"
                runs["$i $name"]+="$(wrk_p50 "${req[@]}" "${bases[$i]}$path")"$'\n'
            done
        done
        log "pages at $size: round $round of $ROUNDS"
    done
    for entry in "${PAGES[@]}"; do
        IFS='|' read -r name path w goal <<<"$entry"
        line="| $size | $name |"
        for i in "${!builds[@]}"; do
            if grep -q ERROR <<<"${runs["$i $name"]}"; then line+=" ERROR | |"; continue; fi
            v=$(median <<<"${runs["$i $name"]}")
            ping=$(median <<<"${runs["$i /ping"]}")
            ratio=$(awk -v a="$v" -v b="$ping" 'BEGIN { printf "%.1f", a / b }')
            case $goal in
                3x) mark=$(awk -v r="$ratio" 'BEGIN { print (r < 3) ? " ✓" : " ✗" }'); cell="$v | $ratio×$mark" ;;
                -) cell="$v | $ratio×" ;;
                *) mark=$(awk -v a="$v" -v g="$goal" 'BEGIN { print (a < g) ? " ✓" : " ✗" }'); cell="$v$mark | $ratio×" ;;
            esac
            line+=" $cell |"
        done
        case $goal in 3x) goal="< 3× /ping" ;; -) goal="—" ;; *) goal="< $goal ms" ;; esac
        echo "$line $goal |" >>"$dir/pages.md"
    done
}

part_after() {
    local size=$1 round i line field
    for i in "${!builds[@]}"; do : >"$dir/$i/after"; done
    for round in $(seq "$AFTER_ROUNDS"); do
        for i in "${!builds[@]}"; do
            wait_idle
            result_round "$i" "${MATCHES[$(( round - 1 ))]}" "$round" >>"$dir/$i/after"
        done
        log "after a result at $size: round $round of $AFTER_ROUNDS"
    done
    results_entered=$AFTER_ROUNDS
    for i in "${!builds[@]}"; do
        line="| $size | $(label "${builds[$i]}") |"
        for field in 1 2 3 4 5 6; do line+=" $(awk -v f="$field" '{ print $f }' "$dir/$i/after" | median) |"; done
        echo "$line $(awk '{ printf "%s%s", sep, $2; sep = " / " }' "$dir/$i/after") |" >>"$dir/after.md"
    done
}

part_saves() {
    local size=$1 round i saves_pid
    for i in "${!builds[@]}"; do : >"$dir/$i/readers_alone"; : >"$dir/$i/readers_with"; : >"$dir/$i/saves"; done
    for round in $(seq "$SAVE_ROUNDS"); do
        for i in "${!builds[@]}"; do
            wait_idle
            DURATION=${SAVE_SECONDS}s wrk_run 16 -H "$BROWSER" -H "Cookie: $cookie" "${bases[$i]}/" >>"$dir/$i/readers_alone"
            wait_idle
            python3 bench/scale.py saves "${ports[$i]}" "$dir/cookies" $(( SAVE_SECONDS + 2 )) "$SAVE_RATE" "$SAVERS" \
                >>"$dir/$i/saves" &
            saves_pid=$!
            sleep 1
            DURATION=${SAVE_SECONDS}s wrk_run 16 -H "$BROWSER" -H "Cookie: $cookie" "${bases[$i]}/" >>"$dir/$i/readers_with"
            wait $saves_pid
        done
        log "saves at $size: round $round of $SAVE_ROUNDS"
    done
    for i in "${!builds[@]}"; do
        # wrk_run: <avg> <p99> <requests/s> <requests> <timeouts> <errors>; scale.py saves: <p50> <p99> <max> <n> <failed> <rate>
        local rps_a p99_a rps_w p99_w
        rps_a=$(awk '{ print $3 }' "$dir/$i/readers_alone" | median)
        p99_a=$(awk '{ print $2 }' "$dir/$i/readers_alone" | median)
        rps_w=$(awk '{ print $3 }' "$dir/$i/readers_with" | median)
        p99_w=$(awk '{ print $2 }' "$dir/$i/readers_with" | median)
        awk -v s="$size" -v l="$(label "${builds[$i]}")" -v ra="$rps_a" -v pa="$p99_a" -v rw="$rps_w" -v pw="$p99_w" \
            -v hwm="$(status_mb "${servers[$i]}" VmHWM)" \
            -v rate="$(awk '{ print $6 }' "$dir/$i/saves" | median)" -v sp50="$(awk '{ print $1 }' "$dir/$i/saves" | median)" \
            -v sp99="$(awk '{ print $2 }' "$dir/$i/saves" | median)" \
            -v bad="$(awk '{ n += $5 } END { print n + 0 }' "$dir/$i/saves")$(awk '{ n += $5 + $6 } END { print n ? " (readers: " n ")" : "" }' "$dir/$i/readers_alone" "$dir/$i/readers_with")" \
            'BEGIN { fall = ra / rw; slow = pw / pa
                printf "| %s | %s | %s | %s | %s | %s | %.2f×%s | %.2f×%s | %s | %s / %s | %s | %s |\n", s, l, ra, pa, rw, pw,
                    fall, fall <= 1.5 ? " ✓" : " ✗", slow, slow <= 1.5 ? " ✓" : " ✗", rate, sp50, sp99, bad, hwm }' >>"$dir/saves.md"
    done
}

part_memory() {
    local size=$1 i goal
    for i in "${!builds[@]}"; do visit_all "$i"; done
    for i in "${!builds[@]}"; do
        wait_idle
        result_round "$i" "${MATCHES[$results_entered]}" $(( results_entered + 1 )) >/dev/null
    done
    for i in "${!builds[@]}"; do visit_all "$i"; done
    wait_idle
    case $size in 1000) goal=64 ;; 10000) goal=256 ;; *) goal="" ;; esac
    for i in "${!builds[@]}"; do
        awk -v s="$size" -v l="$(label "${builds[$i]}")" -v r="$(status_mb "${servers[$i]}" VmRSS)" \
            -v h="$(status_mb "${servers[$i]}" VmHWM)" -v g="$goal" -v start="${start_rss[$i]}" 'BEGIN {
                mark = g == "" ? "" : (r < g + 0 && h < g + 0) ? " ✓" : " ✗"
                printf "| %s | %s | %s | %s | %s%s | %s |\n", s, l, start, r, h, mark, g == "" ? "—" : "< " g " MB" }' >>"$dir/memory.md"
    done
}

# --- the run -------------------------------------------------------------------------------

header="| participants | page |"
rule="|---:|---|"
for b in "${builds[@]}"; do header+=" $(label "$b"): ms | ÷ /ping |"; rule+="---:|---:|"; done
echo "$header goal |" >"$dir/pages.md"
echo "$rule---|" >>"$dir/pages.md"
{
    echo "| participants | build | save ms | first pages ms | max ms | slow until ms | answers > 200 ms | failures | first pages per round |"
    echo "|---:|---|---:|---:|---:|---:|---:|---:|---|"
} >"$dir/after.md"
{
    echo "| participants | build | / alone: pages/s | p99 ms | / with saves: pages/s | p99 ms | pages/s fall | p99 rise | saves/s reached | save p50 / p99 ms | failed | VmHWM: MB |"
    echo "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
} >"$dir/saves.md"
{
    echo "| participants | build | VmRSS at start: MB | VmRSS after: MB | VmHWM: MB | goal (both) |"
    echo "|---:|---|---:|---:|---:|---|"
} >"$dir/memory.md"

echo "cores: $(nproc), affinity: $(taskset -pc $$ | awk '{ print $NF }'), load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $SIZES; do
    make_played_pool "$size" "$NOW"
    start_servers "$NOW"
    start_rss=()
    for i in "${!builds[@]}"; do start_rss+=("$(status_mb "${servers[$i]}" VmRSS)"); done
    # Twice: the first views after the start compute what the pool's state keeps, and the first
    # home page after the deadline stores the snapshot of the ranks.
    for i in "${!builds[@]}"; do visit_all "$i"; done
    wait_idle
    for i in "${!builds[@]}"; do visit_all "$i"; done
    wait_idle
    results_entered=0
    if has pages; then part_pages "$size"; fi
    if has after; then part_after "$size"; fi
    if has memory; then part_memory "$size"; fi
    stop_servers
    if has saves && [ "$size" = "$SAVES_SIZE" ]; then
        make_played_pool "$size" "$SAVES_NOW"
        start_servers "$SAVES_NOW"
        for i in "${!builds[@]}"; do curl -fs -o /dev/null -H "$BROWSER" -H "Cookie: $cookie" "${bases[$i]}/"; done
        part_saves "$size"
        stop_servers
    fi
done

if has pages; then
    echo
    echo "Every page, database unchanged: median ms of one connection (wrk, $DURATION, median of $ROUNDS runs), 20 June 12:00, 33 results."
    echo
    cat "$dir/pages.md"
fi
if has after; then
    echo
    echo "After a result entered by the administrator, $CLIENTS clients asking / /stand /kansen /dashboard /poulestanden /voorspellingen/overzicht every 50 ms; medians of $AFTER_ROUNDS rounds."
    echo "Goal: first pages < 100 ms, max < 200 ms, slow until (the last answer at 3× its page's quiet median or more, and ${SLOW_FLOOR_MS:-10} ms or more) < 1000 ms."
    echo
    cat "$dir/after.md"
fi
if has saves; then
    echo
    echo "Readers of / (16 connections, signed in) alone and while $SAVERS participants save their group stage at $SAVE_RATE/s, at $SAVES_NOW; medians of $SAVE_ROUNDS rounds of ${SAVE_SECONDS} s. Goal: at most 1.5×."
    echo
    cat "$dir/saves.md"
fi
if has memory; then
    echo
    echo "Memory after every page, the results above and every page again (VmHWM: the peak of the whole run)."
    echo
    cat "$dir/memory.md"
fi
echo
echo "Not measured here: the administrator's pages, the sign-in, registration and account forms,"
echo "static files, /log, the chat and reactions endpoints, /manifest.webmanifest, other participants'"
echo "/deelnemer pages, the knock-out stage (no knock-out results in this pool), and the"
echo "leaderboard against its floor (bench/leaderboard_bench)."
[ -n "$DAY_QUERY" ] || echo "No overview day: set DAY_QUERY (e.g. '?dag=2026-06-19') on a build with a day selector."
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
