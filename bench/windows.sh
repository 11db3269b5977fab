#!/usr/bin/env bash
# The Windows program under Wine beside the Linux binary, in one run on the same synthetic pool of
# 1,000 participants (the pool of bench/pages.sh) on 29 June: /ping and the signed-in home page,
# with a browser's Accept-Encoding and the session cookie. Wine is not Windows: the ratio is a
# sanity figure (the aim is under 3×), not a forecast of a Windows PC.
# Usage: bench/windows.sh [<Linux bench build dir> [<Windows portable folder>]]. Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
BUILD=${1:-build-bench}
PORTABLE=${2:-build-windows/kopbalpot}
SIZE=${SIZE:-1000}
export DURATION=${DURATION:-5s}
BROWSER='Accept-Encoding: gzip, deflate, br'
for f in "$BUILD/bench/make_pool" "$BUILD/kopbalpot" "$PORTABLE/kopbalpot.exe"; do
    [ -x "$f" ] || [ -f "$f" ] || { echo "$f is missing (make bench builds the first two, make windows the last)" >&2; exit 1; }
done
command -v wine >/dev/null || { echo "wine is not installed" >&2; exit 1; }

dir=$(mktemp -d)
export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY='' WAYLAND_DISPLAY=''
linux=""
windows=""
cleanup() {
    [ -n "$linux" ] && kill "$linux" 2>/dev/null
    [ -n "$windows" ] && kill "$windows" 2>/dev/null
    wineserver -k 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

"$BUILD/bench/make_pool" "$dir/kopbalpot.db" "$SIZE" all
wineboot -i >/dev/null 2>&1
wineserver -w
# The packaged program keeps its pool in C:\ProgramData\Kopbalpot.
mkdir -p "$WINEPREFIX/drive_c/ProgramData/Kopbalpot"
cp "$dir/kopbalpot.db" "$WINEPREFIX/drive_c/ProgramData/Kopbalpot/"

SERVER_ENV=(HOST=127.0.0.1 KOPBALPOT_NOW=2026-06-29T12:00:00 SECRET_KEY=bench-secret ADMIN_PASS=bench-admin)
linux_port=$(free_port)
env PROGRAMDATA="$dir" KOPBALPOT_DATA_DIR="$dir" PORT="$linux_port" "${SERVER_ENV[@]}" \
    "$BUILD/kopbalpot" --no-ui >"$dir/linux.log" 2>&1 &
linux=$!
windows_port=$(free_port)
env PORT="$windows_port" "${SERVER_ENV[@]}" wine "$PORTABLE/kopbalpot.exe" --no-ui >"$dir/windows.log" 2>&1 &
windows=$!

# The session cookie of participant 1 on the server at port $1.
sign_in() {
    local base=http://127.0.0.1:$1 jar=$dir/jar-$1
    for _ in $(seq 600); do curl -fs "$base/ping" >/dev/null && break; sleep 0.1; done
    curl -fs -o /dev/null -c "$jar" --data 'email=deelnemer1@example.com&password=geheim123' "$base/inloggen"
    awk '$6 == "kopbalpot_session" { print $6 "=" $7 }' "$jar"
}
linux_cookie=$(sign_in "$linux_port")
windows_cookie=$(sign_in "$windows_port")
[ -n "$linux_cookie" ] || { echo "sign-in on Linux failed" >&2; cat "$dir/linux.log" >&2; exit 1; }
[ -n "$windows_cookie" ] || { echo "sign-in under Wine failed" >&2; cat "$dir/windows.log" >&2; exit 1; }

# "<ms, 1 connection, best of 3> <requests/s over 16 connections>" of $1 on port $2 with cookie $3.
figure() {
    local url=http://127.0.0.1:$2$1 ms rps bad
    ms=$(best_latency -H "$BROWSER" -H "Cookie: $3" "$url")
    read -r _ _ rps _ _ bad < <(wrk_run 16 -H "$BROWSER" -H "Cookie: $3" "$url")
    [ "$bad" = 0 ] || rps=ERROR
    echo "$ms $rps"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "–" }'; }

echo
echo "$SIZE participants, wrk $DURATION per run, $(nproc) cores; ms = average of one connection, best of 3."
echo
echo "| measure | Linux | Wine | Wine ÷ Linux |"
echo "|---|---:|---:|---:|"
for page in /ping /; do
    # In turns, so that both see the same speed steps of this machine.
    read -r l_ms l_rps < <(figure "$page" "$linux_port" "$linux_cookie")
    read -r w_ms w_rps < <(figure "$page" "$windows_port" "$windows_cookie")
    name=$([ "$page" = / ] && echo "/ signed in" || echo "$page")
    echo "| $name: ms | $l_ms | $w_ms | $(ratio "$w_ms" "$l_ms")× |"
    echo "| $name: requests/s, 16 connections | $l_rps | $w_rps | $(ratio "$l_rps" "$w_rps")× slower |"
done
