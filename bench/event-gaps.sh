#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How long the window goes without handling its events while it searches: the worst gap of each
# of 5 runs, and the worst of all, on the generated tree of 200,000 files with one keyword and on
# /usr with and without a keyword. Run bench/event-gaps.sh --help for the options.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=build
RUNS=5
BENCH_DIR=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}
SYSTEM_TREE=/usr

usage() {
    cat <<EOF
Usage: bench/event-gaps.sh [options]

  --build DIR      build folder (default: build); bench_ui_search is built there
  --runs N         searches per job (default: $RUNS)
  --folder DIR     the system tree to search (default: $SYSTEM_TREE)

The gap is the longest interval between two turns of a 1 ms timer on the window thread, from
the click on Find until "完成" (bench_ui_search --window). Reports go to
\$SORVANE_BENCH_DIR/results/gaps-<date-time>/.
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --build=*) BUILD=${1#*=}; shift ;;
    --runs) RUNS=$2; shift 2 ;;
    --runs=*) RUNS=${1#*=}; shift ;;
    --folder) SYSTEM_TREE=$2; shift 2 ;;
    --folder=*) SYSTEM_TREE=${1#*=}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "event-gaps.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac

# shellcheck source=bench/measure.sh
. "$ROOT/bench/measure.sh"

build_targets bench_ui_search
UI=$BUILD/bench/bench_ui_search
[ -x "$UI" ] || { echo "event-gaps.sh: $UI was not built (no Qt?)" >&2; exit 1; }

OUT=$BENCH_DIR/results/gaps-$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"

# The jobs: a name, and bench_ui_search's arguments after --window --runs N (none: the
# generated tree).
NAMES=("200,000 files, keyword needle" "$SYSTEM_TREE, names only" "$SYSTEM_TREE, keyword needle")
job_args() {
    case "$1" in
    0) ARGS=(--keys needle) ;;
    1) ARGS=("$SYSTEM_TREE") ;;
    2) ARGS=(--keys needle "$SYSTEM_TREE") ;;
    esac
}
SUMMARY=$OUT/summary.txt
: >"$SUMMARY"
for n in "${!NAMES[@]}"; do
    name=${NAMES[$n]}
    job_args "$n"
    echo "== $name"
    QT_QPA_PLATFORM=offscreen "$UI" --window --runs "$RUNS" "${ARGS[@]}" 2>"$OUT/$n.err" |
        tee "$OUT/$n.out"
    gaps=$(sed -n 's/^run [0-9]*:.* worst event gap \([0-9.]*\) ms.*/\1/p' "$OUT/$n.out" | paste -sd' ')
    times=$(sed -n 's/^run [0-9]*: \([0-9.]*\) s,.*/\1/p' "$OUT/$n.out" | paste -sd' ')
    worst=$(sed -n 's/^worst event gap of .*: \([0-9.]*\) ms/\1/p' "$OUT/$n.out")
    printf '%-32s worst gap per run (ms): %-34s max %7s ms; seconds: %s\n' "$name" "$gaps" \
        "${worst:-?}" "$times" >>"$SUMMARY"
done
{
    echo
    echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); build type" \
        "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")"
    cat "$SUMMARY"
} | tee "$OUT/table.txt"
