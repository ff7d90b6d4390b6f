#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Walks of whole system trees with a name that matches nothing: sorvane-find and the window
# (bench_ui_search) beside GNU find, with a time limit, so a walk that never ends is reported
# as such. Run bench/root-walk.sh --help for the options.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=build
LIMIT=300
BENCH_DIR=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}
NO_WINDOW=0
FOLDERS=(/usr /proc /sys /)
NOTHING=zzqq_nothing

usage() {
    cat <<EOF
Usage: bench/root-walk.sh [options]

  --build DIR      build folder (default: build); sorvane-find and bench_ui_search are built there
  --timeout S      seconds a walk may take before it is stopped and reported as not ended
                   (default: $LIMIT)
  --folder DIR     walk DIR only (repeatable; default: ${FOLDERS[*]})
  --no-window      leave out the window (bench_ui_search)

Each walk runs once, with the name pattern $NOTHING, which matches nothing. / holds whatever the
machine holds, the benchmark trees in \$SORVANE_BENCH_DIR included. Reports go to
\$SORVANE_BENCH_DIR/results/root-<date-time>/.
EOF
}

chosen=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --build=*) BUILD=${1#*=}; shift ;;
    --timeout) LIMIT=$2; shift 2 ;;
    --timeout=*) LIMIT=${1#*=}; shift ;;
    --folder) chosen+=("$2"); shift 2 ;;
    --folder=*) chosen+=("${1#*=}"); shift ;;
    --no-window) NO_WINDOW=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "root-walk.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
[ ${#chosen[@]} -eq 0 ] || FOLDERS=("${chosen[@]}")
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
export LC_ALL=C

# shellcheck source=bench/measure.sh
. "$ROOT/bench/measure.sh"

install_missing time findutils coreutils
targets=(sorvane-find)
[ "$NO_WINDOW" = 1 ] || targets+=(bench_ui_search)
build_targets "${targets[@]}"
SF=$BUILD/tools/sorvane-find
UI=$BUILD/bench/bench_ui_search
if [ "$NO_WINDOW" = 0 ] && [ ! -x "$UI" ]; then
    echo "root-walk.sh: $UI was not built (no Qt?); use --no-window" >&2
    exit 1
fi

OUT=$BENCH_DIR/results/root-$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"
ROWS=$OUT/rows.tsv
: >"$ROWS"

n=0
for dir in "${FOLDERS[@]}"; do
    n=$((n + 1))
    echo "== find $dir -name $NOTHING"
    # GNU find gives up the whole walk when a process it is reading in /proc ends meanwhile
    # ("failed to read file names ... No such process"): such a walk is run again.
    note=
    for attempt in 1 2 3; do
        run_limited "$LIMIT" "$OUT/$n-find" find "$dir" -name "$NOTHING"
        grep -q 'failed to read file names' "$OUT/$n-find.err" || break
        note="walk given up by find after $M_SECONDS s (a process in /proc ended), attempt $attempt"
        echo "$note"
        cp "$OUT/$n-find.err" "$OUT/$n-find.err.$attempt"
    done
    seconds=$(shown_seconds "$LIMIT")
    if grep -q 'failed to read file names' "$OUT/$n-find.err"; then
        seconds="gave up after ${M_SECONDS} s"
    elif [ -n "$note" ]; then
        note="ended at attempt $attempt"
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$dir" "find" "$seconds" "$M_PEAK_KB" \
        "$M_LINES${note:+; $note}" >>"$ROWS"

    echo "== sorvane-find --patterns $NOTHING $dir"
    run_limited "$LIMIT" "$OUT/$n-sorvane-find" "$SF" --patterns "$NOTHING" "$dir"
    printf '%s\t%s\t%s\t%s\t%s\n' "$dir" "sorvane-find" "$(shown_seconds "$LIMIT")" \
        "$M_PEAK_KB" "$M_LINES" >>"$ROWS"

    if [ "$NO_WINDOW" = 0 ]; then
        echo "== window, $dir"
        # The window cancels its own run at the limit and still reports its memory; the outer
        # limit only catches a window that does not answer.
        KEEP_OUTPUT=1 run_limited $((LIMIT + 60)) "$OUT/$n-window" \
            env QT_QPA_PLATFORM=offscreen "$UI" --window --runs 1 --timeout "$LIMIT" \
            --patterns "$NOTHING" "$dir"
        cat "$OUT/$n-window.out"
        line=$(grep '^run 1:' "$OUT/$n-window.out" || true)
        seconds=$(sed -n 's/^run 1: \([0-9.]*\) s,.*/\1/p' <<<"$line")
        if [ -n "$seconds" ]; then
            seconds=$(printf '%.2f' "$seconds")
        elif [ -n "$line" ]; then
            seconds="did not end in $LIMIT s"
        elif [ "$M_ENDED" = 0 ]; then
            seconds="did not end in $((LIMIT + 60)) s"
        else
            seconds="failed (status $M_STATUS)"
        fi
        gap=$(sed -n 's/.*worst event gap \([0-9.]*\) ms.*/\1/p' <<<"$line")
        printf '%s\t%s\t%s\t%s\t%s\n' "$dir" "window" "$seconds" "$M_PEAK_KB" \
            "${gap:+worst event gap $gap ms}" >>"$ROWS"
    fi
done

{
    echo
    echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); build type" \
        "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt"); limit $LIMIT s"
    printf '%-12s %-13s %22s %10s  %s\n' folder tool seconds "peak MiB" "lines printed / notes"
    while IFS=$'\t' read -r dir tool seconds peak note; do
        printf '%-12s %-13s %22s %10s  %s\n' "$dir" "$tool" "$seconds" "$(mib "$peak")" "$note"
    done <"$ROWS"
    echo
    echo "seconds: wall clock of one walk (the window: from Find to its end, the 100 ms start"
    echo "delay taken off); peak: maximum resident set size of the process (GNU time). A walk"
    echo "past the limit is stopped (the window cancels its own run) and its peak is the one"
    echo "reached by then."
} | tee "$OUT/table.txt"
