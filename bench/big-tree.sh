#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Names-only search of a tree of 5,000,000 files in 50,000 folders: time and peak memory of
# sorvane-find, the window (bench_ui_search), fd and GNU find, and the bytes each holds per file
# it collects. Run bench/big-tree.sh --help for the options.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=build
LIMIT=600
BENCH_DIR=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}
NO_WINDOW=0
PATTERNS=('*' '*7.txt')

usage() {
    cat <<EOF
Usage: bench/big-tree.sh [options]

  --build DIR      build folder (default: build); sorvane-find and bench_ui_search are built there
  --timeout S      seconds each command may take before it is stopped (default: $LIMIT)
  --no-window      leave out the window (bench_ui_search)

The tree, made once by bench/make_big_tree.py (about a minute), is \$SORVANE_BENCH_DIR/big
(now: $BENCH_DIR/big): hard links to empty files, about 200 MB of folders. Each command runs
once per pattern ("*": every file; "*7.txt": one file in ten), with a warm cache. Reports go to
\$SORVANE_BENCH_DIR/results/big-<date-time>/.
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --build=*) BUILD=${1#*=}; shift ;;
    --timeout) LIMIT=$2; shift 2 ;;
    --timeout=*) LIMIT=${1#*=}; shift ;;
    --no-window) NO_WINDOW=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "big-tree.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
export LC_ALL=C

# shellcheck source=bench/measure.sh
. "$ROOT/bench/measure.sh"

install_missing fd-find time python3 findutils coreutils
targets=(sorvane-find)
[ "$NO_WINDOW" = 1 ] || targets+=(bench_ui_search)
build_targets "${targets[@]}"
SF=$BUILD/tools/sorvane-find
UI=$BUILD/bench/bench_ui_search
if [ "$NO_WINDOW" = 0 ] && [ ! -x "$UI" ]; then
    echo "big-tree.sh: $UI was not built (no Qt?); use --no-window" >&2
    exit 1
fi

TREE=$BENCH_DIR/big
mkdir -p "$BENCH_DIR"
python3 "$ROOT/bench/make_big_tree.py" "$TREE"
OUT=$BENCH_DIR/results/big-$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"
EMPTY=$OUT/empty
mkdir -p "$EMPTY"

echo "Disk taken by the tree: $(du -s --block-size=1M "$TREE" | cut -f1) MiB (du)"
echo "Warming the cache..."
find "$TREE" >/dev/null

# The commands, given the pattern and the folder. The tree has no links, so -L changes no file
# set; it is given because sorvane-find follows links to folders. The names are all lower case,
# but the patterns are caseless anyway, as sorvane-find's are.
TOOLS=("sorvane-find --threads 1" "fdfind -j1 -u -L" "find -L" "find")
tool_command() {
    local tool=$1 pattern=$2 dir=$3
    case "$tool" in
    "sorvane-find --threads 1") CMD=("$SF" --threads 1 --patterns "$pattern" "$dir") ;;
    "fdfind -j1 -u -L") CMD=(fdfind -j1 -u -L --type f -i --glob "$pattern" "$dir") ;;
    "find -L") CMD=(find -L "$dir" -type f -iname "$pattern") ;;
    "find") CMD=(find "$dir" -type f -iname "$pattern") ;;
    esac
}

ROWS=$OUT/rows.tsv
: >"$ROWS"
n=0
for pattern in "${PATTERNS[@]}"; do
    for tool in "${TOOLS[@]}"; do
        n=$((n + 1))
        # What the tool holds before it collects anything: the same command on an empty folder.
        tool_command "$tool" "$pattern" "$EMPTY"
        run_limited 60 "$OUT/$n-idle" "${CMD[@]}"
        idle=$M_PEAK_KB
        tool_command "$tool" "$pattern" "$TREE"
        echo "== $tool, \"$pattern\""
        run_limited "$LIMIT" "$OUT/$n" "${CMD[@]}"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$pattern" "$tool" "$(shown_seconds "$LIMIT")" \
            "$M_LINES" "$M_PEAK_KB" "$idle" >>"$ROWS"
    done
    if [ "$NO_WINDOW" = 0 ]; then
        n=$((n + 1))
        echo "== window, \"$pattern\""
        KEEP_OUTPUT=1 run_limited $((LIMIT + 60)) "$OUT/$n" \
            env QT_QPA_PLATFORM=offscreen "$UI" --window --runs 1 --timeout "$LIMIT" \
            --patterns "$pattern" "$TREE"
        cat "$OUT/$n.out"
        # The window's own figures: the search's seconds, files collected and peak memory, and
        # its memory before the search.
        line=$(grep '^run 1:' "$OUT/$n.out" || true)
        idle_mib=$(sed -n 's/^idle window: \([0-9.]*\) MiB.*/\1/p' "$OUT/$n.out")
        seconds=$(sed -n 's/^run 1: \([0-9.]*\) s,.*/\1/p' <<<"$line")
        if [ -n "$seconds" ]; then
            seconds=$(printf '%.2f' "$seconds")
        else
            seconds="did not end in $LIMIT s"
        fi
        files=$(sed -n 's/.* \([0-9]*\) files collected.*/\1/p' <<<"$line")
        peak_mib=$(sed -n 's/.*, peak \([0-9.]*\) MiB.*/\1/p' <<<"$line")
        if [ -n "$peak_mib" ]; then
            printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$pattern" "window" "$seconds" "${files:-0}" \
                "$(awk -v m="$peak_mib" 'BEGIN { printf "%d", m * 1024 }')" \
                "$(awk -v m="$idle_mib" 'BEGIN { printf "%d", m * 1024 }')" >>"$ROWS"
        else
            seconds="failed (status $M_STATUS)"
            [ "$M_ENDED" = 1 ] || seconds="did not end in $((LIMIT + 60)) s"
            printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$pattern" "window" "$seconds" 0 "$M_PEAK_KB" 0 >>"$ROWS"
        fi
    fi
done

{
    echo
    echo "Tree: $TREE, $(du -s --block-size=1M "$TREE" | cut -f1) MiB on disk; $(nproc) cores," \
        "load average $(cut -d' ' -f1-3 /proc/loadavg); build type" \
        "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")"
    printf '%-26s %-8s %22s %9s %10s %9s %11s\n' tool pattern seconds files "peak MiB" "idle MiB" \
        "bytes/file"
    while IFS=$'\t' read -r pattern tool seconds files peak idle; do
        per_file=-
        [ "${files:-0}" -gt 0 ] &&
            per_file=$(awk -v p="$peak" -v i="$idle" -v f="$files" \
                'BEGIN { v = (p - i) * 1024 / f; if (v < 0.5) v = 0; printf "%.0f", v }')
        printf '%-26s %-8s %22s %9s %10s %9s %11s\n' "$tool" "\"$pattern\"" "$seconds" "$files" \
            "$(mib "$peak")" "$(mib "$idle")" "$per_file"
    done <"$ROWS"
    echo
    echo "seconds: wall clock of one run (the window: from Find to \"完成\", its 100 ms start delay"
    echo "taken off); files: lines printed (the window: files collected); peak: maximum resident"
    echo "set size (the window: the process's peak during the search); idle: the same command on"
    echo "an empty folder (the window: before its first search); bytes/file = (peak - idle) / files."
} | tee "$OUT/table.txt"
