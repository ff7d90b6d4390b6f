#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Names-only search of a project tree whose version-control folder and packages are left out:
# sorvane-find -E against fd -E, rounds interleaved, medians. Run bench/exclude-bench.sh --help.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=build
RUNS=11
BENCH_DIR=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}

usage() {
    cat <<EOF
Usage: bench/exclude-bench.sh [options]

  --build DIR      build folder (default: build); sorvane-find is built there
  --runs N         timed rounds (default: $RUNS), after one warm-up round

The tree, made once by bench/make_exclude_tree.py, is \$SORVANE_BENCH_DIR/exclude (now:
$BENCH_DIR/exclude): 20,000 sources beside a .git of 102,400 loose objects and node_modules
folders of 62,000 files. Each round runs every command once, in turn, so a busy machine slows
them alike; the table gives each command's median and spread and its ratio to fd -E. The lists
are compared, sorted, with sorvane-find's. Reports go to
\$SORVANE_BENCH_DIR/results/exclude-<date-time>/.
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --build=*) BUILD=${1#*=}; shift ;;
    --runs) RUNS=$2; shift 2 ;;
    --runs=*) RUNS=${1#*=}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "exclude-bench.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
export LC_ALL=C

# shellcheck source=bench/measure.sh
. "$ROOT/bench/measure.sh"

install_missing fd-find python3
build_targets sorvane-find
SF=$BUILD/tools/sorvane-find

TREE=$BENCH_DIR/exclude
mkdir -p "$BENCH_DIR"
python3 "$ROOT/bench/make_exclude_tree.py" "$TREE"
OUT=$BENCH_DIR/results/exclude-$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"
find "$TREE" >/dev/null # warm the cache

# Every tool is asked for the same files: hidden ones, no ignore files, links followed, files
# only, the two folder names left out wherever they are. The last two show what leaving them out
# saves.
NAMES=("sorvane-find -E" "fdfind -E" "fdfind -j1 -E" "sorvane-find" "fdfind")
command_of() {
    case "$1" in
    "sorvane-find -E") CMD=("$SF" -E node_modules,.git "$TREE") ;;
    "fdfind -E") CMD=(fdfind -u -L --type f -E node_modules -E .git . "$TREE") ;;
    "fdfind -j1 -E") CMD=(fdfind -j1 -u -L --type f -E node_modules -E .git . "$TREE") ;;
    "sorvane-find") CMD=("$SF" "$TREE") ;;
    "fdfind") CMD=(fdfind -u -L --type f . "$TREE") ;;
    esac
}

for i in "${!NAMES[@]}"; do
    command_of "${NAMES[$i]}"
    "${CMD[@]}" | sort >"$OUT/list-$i.txt"
done
TIMES=$OUT/times.tsv
: >"$TIMES"
for round in $(seq 0 "$RUNS"); do
    for i in "${!NAMES[@]}"; do
        command_of "${NAMES[$i]}"
        start=$(date +%s%N)
        "${CMD[@]}" >/dev/null
        end=$(date +%s%N)
        # Round 0 warms up.
        [ "$round" = 0 ] || printf '%s\t%s\n' "$i" "$(((end - start) / 1000))" >>"$TIMES"
    done
done

echo
echo "Names only, $RUNS interleaved rounds, $(nproc) cores, load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the end (a busy machine slows every command)"
python3 - "$TIMES" "$OUT" "${NAMES[@]}" <<'PY'
import statistics
import sys

times_file, out, names = sys.argv[1], sys.argv[2], sys.argv[3:]
times = {i: [] for i in range(len(names))}
with open(times_file) as f:
    for line in f:
        i, micros = line.split()
        times[int(i)].append(int(micros) / 1e6)
lists = [open(f"{out}/list-{i}.txt").read().splitlines() for i in range(len(names))]
fd = statistics.median(times[1])
print(f"{'command':<16} {'median s':>9} {'fastest':>8} {'slowest':>8} {'/ fd -E':>8} {'files':>7}  list")
for i, name in enumerate(names):
    median = statistics.median(times[i])
    if lists[i] == lists[0]:
        same = "= sorvane-find -E"
    elif lists[i] == lists[3]:
        same = "= sorvane-find"
    else:
        same = "differs"
    print(f"{name:<16} {median:>9.3f} {min(times[i]):>8.3f} {max(times[i]):>8.3f} "
          f"{median / fd:>8.2f} {len(lists[i]):>7}  {same}")
PY
echo "Lists and times: $OUT"
