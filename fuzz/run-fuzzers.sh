#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every fuzz target of a build for a set time, each on a scratch copy of its seed corpus.
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# A finding (crash, broken property, leak of time or memory) is kept in BUILD_DIR/fuzz-findings/
# and makes the script fail after the remaining targets ran. Each target's output is in
# BUILD_DIR/fuzz-logs/<target>.log; one line per target reports its executions.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:?seconds per target}
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(text_helpers wildcard utf16_decoding content_reading viewer_match history_file)
fi

findings="$build/fuzz-findings"
logs="$build/fuzz-logs"
mkdir -p "$findings" "$logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    cp fuzz/corpus/"$target"/* "$scratch/$target/"
    log="$logs/$target.log"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" "$scratch/$target" \
        >"$log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    if [ $status -eq 0 ]; then
        echo "fuzz_$target: ${runs:-?} runs in ${seconds} s, no finding"
    else
        echo "fuzz_$target: FINDING after ${runs:-?} runs (exit $status), see $log"
        tail -n 30 "$log"
        failed+=("$target")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "findings in: ${failed[*]} (inputs in $findings)"
    exit 1
fi
