# Shared by the wrk scripts of bench/ (sourced): free ports and wrk runs as plain figures.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# One wrk run over $1 connections for $DURATION (default 5s); the other arguments go to wrk.
# Prints "<average ms> <p99 ms> <requests/s> <requests> <timeouts> <answers of 400 and up>".
wrk_run() {
    local conns=$1
    shift
    wrk -t "$(( conns < 4 ? conns : 4 ))" -c "$conns" -d "${DURATION:-5s}" --latency "$@" | awk '
        function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /m$/) return v * 60000; if (v ~ /s$/) return v * 1000; return v }
        BEGIN { avg = "-"; p99 = "-"; rps = 0; n = 0; timeouts = 0; bad = 0 }
        $1 == "Latency" && $2 != "Distribution" { avg = sprintf("%.3f", ms($2)) }
        $1 == "99%" { p99 = sprintf("%.3f", ms($2)) }
        / requests in / { n = $1 }
        /Socket errors/ { timeouts = $NF }
        /Non-2xx/ { bad = $NF }
        /Requests\/sec/ { rps = $2 }
        END { printf "%s %s %.0f %s %s %s\n", avg, p99, rps, n, timeouts, bad }'
}

# The lowest average latency in ms of three 1-connection runs: this machine's speed comes and
# goes in steps, and the best run of each figure compares like with like. "ERROR" when any
# answer was an error or timed out, or none came.
best_latency() {
    local best="" avg n bad timeouts
    for _ in 1 2 3; do
        read -r avg _ _ n timeouts bad < <(wrk_run 1 "$@")
        if [ "$bad" != 0 ] || [ "$timeouts" != 0 ] || [ "$n" = 0 ]; then echo ERROR; return; fi
        best=$(awk -v a="$avg" -v b="$best" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }')
    done
    echo "$best"
}
