#!/usr/bin/env bash
# The administrator's result saves beside a chat flood at 1,000 participants, for one build or
# several in the same run: a pool from make_pool (complete predictions, group results), 20 June
# 12:00; the administrator and the chatting participants sign in with the forms, then bench/result_saves.py posts SAVES saves
# of group C's results to /admin/groepen one after the other while CHATTERS participants send,
# poll and ping the chat as fast as they are answered.
# Usage: bench/result_saves.sh <build dir with bench/make_pool>
#        [<kopbalpot of another version> ...]. PORT picks the server's port (else a free one).
# Prints Markdown.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
BUILD=${1:-build-bench}
shift || true
SIZE=${SIZE:-1000}
SAVES=${SAVES:-2000}
CHATTERS=${CHATTERS:-8}

server=""
base=""
dir=$(mktemp -d)
trap '[ -n "$server" ] && kill $server 2>/dev/null; rm -rf "$dir"' EXIT
"$BUILD/bench/make_pool" "$dir/pool.db" "$SIZE" groups

# The session cookie of a sign-in with the form to $1 with the fields $2, as every version makes it.
sign_in() {
    rm -f "$dir/jar"
    curl -fs -o /dev/null -c "$dir/jar" --data "$2" "$base$1"
    awk '$6 == "kopbalpot_session" { print $6 "=" $7 }' "$dir/jar"
}

# "<p50> <p99> <max> <ok> <failed> <chat/s> <chat failures>" of the program in $1.
run() {
    cp "$dir/pool.db" "$dir/kopbalpot.db"
    rm -f "$dir/kopbalpot.db-wal" "$dir/kopbalpot.db-shm"
    local port=${PORT:-$(free_port)}
    PROGRAMDATA=$dir KOPBALPOT_DATA_DIR=$dir PORT=$port HOST=127.0.0.1 KOPBALPOT_NOW=2026-06-20T12:00:00 \
        SECRET_KEY=bench-secret ADMIN_PASS=bench-admin "$1" --no-ui >"$dir/server.log" 2>&1 &
    server=$!
    base=http://127.0.0.1:$port
    for _ in $(seq 100); do curl -fs "$base/ping" >/dev/null && break; sleep 0.1; done
    local admin i
    admin=$(sign_in /admin/login 'pass=bench-admin')
    [ -n "$admin" ] || { echo "admin sign-in failed" >&2; exit 1; }
    for i in $(seq "$CHATTERS"); do sign_in /inloggen "email=deelnemer$i@example.com&password=geheim123"; done >"$dir/cookies"
    [ "$(grep -c . "$dir/cookies")" = "$CHATTERS" ] || { echo "participant sign-in failed" >&2; exit 1; }
    python3 bench/result_saves.py "$port" "$admin" "$dir/cookies" "$SAVES" "$CHATTERS"
    kill $server
    wait $server 2>/dev/null || true
    server=""
}

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| program | save p50 ms | save p99 ms | save max ms | saves ok | saves failed | chat requests/s | chat failures |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for program in "$@" "$BUILD/kopbalpot"; do
    read -r p50 p99 max ok failed chat chat_failed < <(run "$program")
    echo "| $program | $p50 | $p99 | $max | $ok | $failed | $chat | $chat_failed |"
done
