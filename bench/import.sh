#!/usr/bin/env bash
# Memory of backup restores over HTTP, for one build or several in the same run: a pool from
# make_pool (complete predictions, all results) is exported by the server itself, then restored
# once alone and eight times at once, each request with a browser's headers and the
# administrator's session cookie. VmHWM is reset (clear_refs) before each step, so each peak is
# that step's own; "added" is the peak above the RSS just before it, against the file's size.
# Usage: bench/import.sh <build dir> [<build dir of an earlier version> ...]. PARTICIPANTS sets the
# pool's size (1,500: a file of about 33 MB). make_pool comes from the first build (-DKOPBALPOT_BENCH=ON).
# Prints Markdown.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
PARTICIPANTS=${PARTICIPANTS:-1500}
MAKE_POOL=${MAKE_POOL:-$1/bench/make_pool}
BROWSER='Accept-Encoding: gzip, deflate, br'

server=""
dir=""
trap '[ -n "$server" ] && kill $server 2>/dev/null; [ -n "$dir" ] && rm -rf "$dir"' EXIT

mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
status_kb() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }

# One restore of $dir/backup.json with its own cookie jar ($1); prints the status and where it
# leads.
restore() {
    cp "$dir/jar" "$dir/jar.$1"
    curl -s -o /dev/null -b "$dir/jar.$1" -c "$dir/jar.$1" -H "$BROWSER" -H "Origin: $base" -H 'Sec-Fetch-Site: same-origin' \
        -w '%{http_code} %{redirect_url}\n' -F "bestand=@$dir/backup.json;type=application/json" "$base/admin/import/json"
}

# What restore $1 ended in, read from the flash of the page it led to (after the memory was
# read, so that page's own work is not counted): restored, wait (another restore ran), refused,
# or the status of any other answer.
outcome() {
    local status location page
    read -r status location <"$dir/answer.$1"
    if [ "$status" != 302 ]; then echo "answered $status"; return; fi
    page=$(curl -s --compressed -b "$dir/jar.$1" -H "$BROWSER" "$location")
    case "$page" in
        *"Backup hersteld. "*) echo restored ;;
        *"Er wordt al een backup hersteld."*) echo wait ;;
        *"Backup niet hersteld"* | *"Ongeldig JSON"*) echo refused ;;
        *) echo "led to $location" ;;
    esac
}

# "3 restored, 5 wait": how many restores ended how.
tally() { sort | uniq -c | awk '{ n = $1; $1 = ""; out = out (out ? ", " : "") n $0 } END { print out }'; }

measure() {  # <build>: one Markdown row
    local build=$1 port pid size before peak one_status eight
    dir=$(mktemp -d)
    "$MAKE_POOL" "$dir/kopbalpot.db" "$PARTICIPANTS" all >/dev/null
    port=$(free_port)
    PROGRAMDATA=$dir KOPBALPOT_DATA_DIR=$dir PORT=$port HOST=127.0.0.1 SECRET_KEY=bench-secret ADMIN_PASS=bench-admin \
        "$build/kopbalpot" --no-ui >"$dir/server.log" 2>&1 &
    server=$!
    base=http://127.0.0.1:$port
    for _ in $(seq 100); do curl -fs "$base/ping" >/dev/null && break; sleep 0.1; done
    curl -fs -o /dev/null -c "$dir/jar" -H "Origin: $base" -H 'Sec-Fetch-Site: same-origin' --data 'pass=bench-admin' "$base/admin/login"
    curl -fs --compressed -H "$BROWSER" -b "$dir/jar" -o "$dir/backup.json" "$base/admin/export/json"
    size=$(( $(stat -c %s "$dir/backup.json") / 1024 ))

    before=$(status_kb $server VmRSS)
    echo 5 >"/proc/$server/clear_refs"
    restore 0 >"$dir/answer.0"
    peak=$(status_kb $server VmHWM)
    one_status=$(outcome 0 | tally)
    local one_added=$(( peak - before )) stored
    stored=$(sqlite3 "$dir/kopbalpot.db" 'SELECT count(*) FROM participants')

    local before8 peak8
    before8=$(status_kb $server VmRSS)
    echo 5 >"/proc/$server/clear_refs"
    for i in 1 2 3 4 5 6 7 8; do restore $i >"$dir/answer.$i" & done
    wait $(jobs -p | grep -v "^$server$") 2>/dev/null || true
    peak8=$(status_kb $server VmHWM)
    eight=$(for i in 1 2 3 4 5 6 7 8; do outcome $i; done | tally)
    local eight_added=$(( peak8 - before8 ))

    printf '| %s | %s | %s | %s | %s | %s, %s participants | %s | %s | %s | %s |\n' \
        "$build" "$(mb $size)" "$(mb $before)" "$(mb $peak)" \
        "$(awk -v a=$one_added -v s=$size 'BEGIN { printf "%.1f×", a / s }')" "$one_status" "$stored" \
        "$(mb $peak8)" "$(awk -v a=$eight_added -v s=$size 'BEGIN { printf "%.1f×", a / s }')" \
        "$(awk -v a=$eight_added -v s=$size 'BEGIN { printf "%.2f×", a / (8 * s) }')" "$eight"
    kill $server
    wait $server 2>/dev/null || true
    server=""
    rm -rf "$dir"
    dir=""
}

echo "| build | file MB | RSS before MB | VmHWM, one restore MB | added / file | one restore | VmHWM, 8 at once MB | added / file | added / (8 × file) | 8 at once |"
echo "|---|---:|---:|---:|---:|---|---:|---:|---:|---|"
for build in "$@"; do measure "$build"; done
