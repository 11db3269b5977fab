#!/usr/bin/env bash
# Runs every benchmark against the build in $1 and prints the figures (see bench/RESULTS.md).
# BEFORE=<build dir of an earlier version> measures that one too in bench/http.sh, side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
echo "cores: $(nproc)"
"$BUILD/bench/leaderboard_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
if [ -x bench/pages.sh ]; then bash bench/pages.sh "$BUILD"; fi
bash bench/http.sh "$BUILD" ${BEFORE:+"$BEFORE"}
"$BUILD/bench/chat_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bash bench/chat.sh "$BUILD"
"$BUILD/bench/simulation_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bash bench/dashboard.sh "$BUILD"
"$BUILD/bench/chances_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bash bench/result_saves.sh "$BUILD"
bash bench/scale.sh "$BUILD"
