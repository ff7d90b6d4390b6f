#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times sorvane-find side by side with ripgrep, fd, GNU grep and GNU find on two trees, checks
# that every tool lists the same files, and prints a table of medians, spreads, ratios and peak
# memory. Run bench/run-bench.sh --help for the options.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=build
RUNS=5
WARMUP=1
MODE=engine
CORPORA=(kernel synthetic)
PREPARE_ONLY=0
TIMEOUT=
BEFORE_SF=
BENCH_DIR=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}
KERNEL_TARBALL=/usr/src/linux-source-6.1.tar.xz

usage() {
    cat <<EOF
Usage: bench/run-bench.sh [options]

  --build DIR      build folder that holds tools/sorvane-find (default: build); the target is
                   built there first (the folder is configured if it is not yet)
  --runs N         interleaved rounds, each running every command once (default: 5), after
                   $WARMUP warm-up run
  --quick          2 rounds
  --corpus NAME    kernel or synthetic (default: both)
  --before PATH    also time another sorvane-find (an earlier build, say) in the same rounds,
                   as the rows "before" and "before -j1"
  --prepare        install the tools and make the trees, then stop
  --ui             run the window benchmarks (build/bench/bench_ui_*) instead
  --big            instead: names-only search of 5,000,000 files (bench/big-tree.sh)
  --root           instead: walks of /usr, /proc, /sys and / (bench/root-walk.sh)
  --gaps           instead: the window's worst event gaps while it searches (bench/event-gaps.sh)
  --exclude        instead: names only with .git and node_modules left out, against fd -E
                   (bench/exclude-bench.sh)
  --timeout S      with --big or --root: seconds a command may take before it is stopped

The trees live in \$SORVANE_BENCH_DIR (now: $BENCH_DIR): the kernel source unpacked from
$KERNEL_TARBALL, and a generated tree of 200,000 small files and five files
of 200 MB (bench/make_corpus.py). Both are made once and kept. Timings, the file lists of
sorvane-find and those that differ from them, and hyperfine's JSON go to \$SORVANE_BENCH_DIR/results/<date-time>/.
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --build=*) BUILD=${1#*=}; shift ;;
    --runs) RUNS=$2; shift 2 ;;
    --runs=*) RUNS=${1#*=}; shift ;;
    --quick) RUNS=2; shift ;;
    --corpus) CORPORA=("$2"); shift 2 ;;
    --corpus=*) CORPORA=("${1#*=}"); shift ;;
    --before) BEFORE_SF=$2; shift 2 ;;
    --before=*) BEFORE_SF=${1#*=}; shift ;;
    --prepare) PREPARE_ONLY=1; shift ;;
    --ui) MODE=ui; shift ;;
    --big) MODE=big; shift ;;
    --root) MODE=root; shift ;;
    --gaps) MODE=gaps; shift ;;
    --exclude) MODE=exclude; shift ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    --timeout=*) TIMEOUT=${1#*=}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run-bench.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
case "$MODE" in
big | root)
    script=$ROOT/bench/big-tree.sh
    [ "$MODE" = root ] && script=$ROOT/bench/root-walk.sh
    exec "$script" --build "$BUILD" ${TIMEOUT:+--timeout "$TIMEOUT"}
    ;;
gaps) exec "$ROOT/bench/event-gaps.sh" --build "$BUILD" ;;
exclude) exec "$ROOT/bench/exclude-bench.sh" --build "$BUILD" ;;
esac
for c in "${CORPORA[@]}"; do
    case "$c" in kernel | synthetic) ;; *) echo "run-bench.sh: unknown corpus $c" >&2; exit 2 ;; esac
done

# Byte order for sorting and ASCII-only letter case for grep, as sorvane-find compares.
export LC_ALL=C

SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo

if [ "$MODE" = ui ]; then
    found=0
    for b in bench_ui_search bench_ui_viewer; do
        exe=$BUILD/bench/$b
        if [ -x "$exe" ]; then
            found=1
            echo "== $b"
            if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
                QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$exe"
            else
                "$exe"
            fi
        else
            echo "== $b: not built ($exe); build it with: cmake --build $BUILD --target $b"
        fi
    done
    [ "$found" = 1 ]
    exit
fi

# --- Tools ----------------------------------------------------------------------------------

install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' ||
            missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        $SUDO apt-get update -q
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
    fi
}

install_missing ripgrep fd-find hyperfine linux-source-6.1 time python3 xz-utils grep findutils

# --- Trees ----------------------------------------------------------------------------------

mkdir -p "$BENCH_DIR"

prepare_kernel() {
    local target=$BENCH_DIR/kernel stamp=$BENCH_DIR/kernel.stamp version
    version="$(stat -c '%n %s %Y' "$KERNEL_TARBALL")"
    if [ -d "$target" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
        echo "kernel tree ready: $target"
        return
    fi
    echo "Unpacking $KERNEL_TARBALL (about a minute)..."
    rm -rf "$target" "$target.partial" "$stamp"
    mkdir -p "$target.partial"
    tar -xJf "$KERNEL_TARBALL" -C "$target.partial"
    mv "$target.partial" "$target"
    echo "$version" >"$stamp"
    echo "kernel tree written: $target"
}

corpus_dir() {
    case "$1" in
    kernel) echo "$BENCH_DIR/kernel/$(basename "$KERNEL_TARBALL" .tar.xz)" ;;
    synthetic) echo "$BENCH_DIR/synthetic" ;;
    esac
}

for c in "${CORPORA[@]}"; do
    case "$c" in
    kernel) prepare_kernel ;;
    synthetic)
        echo "Generating the synthetic tree if needed (well under a minute)..."
        python3 "$ROOT/bench/make_corpus.py" "$BENCH_DIR/synthetic"
        ;;
    esac
done
[ "$PREPARE_ONLY" = 0 ] || exit 0

# --- sorvane-find ---------------------------------------------------------------------------

if [ ! -f "$BUILD/build.ninja" ]; then
    ui=OFF
    dpkg-query -W -f='${Status}\n' qt6-base-dev 2>/dev/null | grep -q '^install ok installed' && ui=ON
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_BUILD_UI=$ui
fi
cmake --build "$BUILD" --target sorvane-find bench_engine_readfloor
SF=$BUILD/tools/sorvane-find
READ_FLOOR=$BUILD/bench/bench_engine_readfloor
BUILD_TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")

# --- Commands -------------------------------------------------------------------------------

# A name pattern as a glob that ignores ASCII letter case, for tools whose globs do not: *.c
# becomes *.[cC].
caseless_glob() {
    local p=$1 out='' ch i
    for ((i = 0; i < ${#p}; i++)); do
        ch=${p:i:1}
        case "$ch" in
        [a-zA-Z]) out+="[${ch,}${ch^}]" ;;
        *) out+=$ch ;;
        esac
    done
    printf '%s' "$out"
}

q() { printf '%q' "$1"; }

RG_WALK="--hidden --no-ignore --follow"
RG_TEXT="-l -i -a"
GREP_TEXT="-l -i -a"

# Sets TOOLS (names) and CMDS (shell commands) for one job on one tree.
#   $1 job: names, one, all, any   $2 tree folder   $3 patterns (a,b)   $4 keywords (a,b,c)
#   $5 the files the patterns collect, each ended by a zero byte (for the read floor)
job_commands() {
    local job=$1 dir=$2 patterns=$3 keys=$4 list=$5
    local d sfq globs=() words=() rg_g='' grep_inc='' find_names='' fd_glob='' p k rg_e='' grep_e=''
    local k1 k2 k3
    d=$(q "$dir")
    sfq=$(q "$SF")
    IFS=, read -r -a globs <<<"$patterns"
    for p in "${globs[@]}"; do
        p=$(caseless_glob "$p")
        rg_g+=" -g $(q "$p")"
        grep_inc+=" --include=$(q "$p")"
        find_names+="${find_names:+ -o} -name $(q "$p")"
        fd_glob+="${fd_glob:+,}$p"
    done
    [ ${#globs[@]} -gt 1 ] && fd_glob="{$fd_glob}"
    fd_glob=$(q "$fd_glob")
    IFS=, read -r -a words <<<"$keys"
    k1=${words[0]:-} k2=${words[1]:-} k3=${words[2]:-}
    for k in "${words[@]}"; do
        rg_e+=" -e $(q "$k")"
        grep_e+=" -e $(q "$k")"
    done
    TOOLS=() CMDS=()
    # The floor under every content job: each collected file opened, read to its end and closed,
    # nothing looked for, the list given (no walk).
    local floor=("read floor -j1" "read floor")
    local floor_cmds=("$(q "$READ_FLOOR") --threads 1 $(q "$list")"
        "$(q "$READ_FLOOR") --threads $(nproc) $(q "$list")")
    case "$job" in
    names)
        TOOLS=(sorvane-find "sorvane-find -j1" "rg -j1" rg "fd -j1" fd "find -L")
        CMDS=(
            "$sfq --patterns $(q "$patterns") $d"
            "$sfq --threads 1 --patterns $(q "$patterns") $d"
            "rg -j1 --files $RG_WALK$rg_g $d"
            "rg --files $RG_WALK$rg_g $d"
            "fdfind -j1 --hidden --no-ignore --follow --type f --glob $fd_glob $d"
            "fdfind --hidden --no-ignore --follow --type f --glob $fd_glob $d"
            "find -L $d -type f \\($find_names \\)"
        )
        ;;
    one)
        TOOLS=(sorvane-find "sorvane-find -j1" "rg -j1" rg "grep -r" "${floor[@]}")
        CMDS=(
            "$sfq --patterns $(q "$patterns") --keys $(q "$k1") $d"
            "$sfq --threads 1 --patterns $(q "$patterns") --keys $(q "$k1") $d"
            "rg -j1 $RG_TEXT $RG_WALK$rg_g -e $(q "$k1") $d"
            "rg $RG_TEXT $RG_WALK$rg_g -e $(q "$k1") $d"
            "grep -R $GREP_TEXT$grep_inc -e $(q "$k1") $d"
            "${floor_cmds[@]}"
        )
        ;;
    all)
        # No tool but ours tests "every keyword somewhere in the file" in one pass: each file
        # list is narrowed by the next keyword.
        TOOLS=(sorvane-find "sorvane-find -j1" "rg -j1" rg "grep -r" "${floor[@]}")
        CMDS=(
            "$sfq --all --patterns $(q "$patterns") --keys $(q "$keys") $d"
            "$sfq --threads 1 --all --patterns $(q "$patterns") --keys $(q "$keys") $d"
            "rg -j1 -0 $RG_TEXT $RG_WALK$rg_g -e $(q "$k1") $d | xargs -0 -r rg -j1 -0 $RG_TEXT -e $(q "$k2") | xargs -0 -r rg -j1 $RG_TEXT -e $(q "$k3")"
            "rg -0 $RG_TEXT $RG_WALK$rg_g -e $(q "$k1") $d | xargs -0 -r rg -0 $RG_TEXT -e $(q "$k2") | xargs -0 -r rg $RG_TEXT -e $(q "$k3")"
            "grep -R -Z $GREP_TEXT$grep_inc -e $(q "$k1") $d | xargs -0 -r grep -Z $GREP_TEXT -e $(q "$k2") | xargs -0 -r grep $GREP_TEXT -e $(q "$k3")"
            "${floor_cmds[@]}"
        )
        ;;
    any)
        TOOLS=(sorvane-find "sorvane-find -j1" "rg -j1" rg "grep -r" "${floor[@]}")
        CMDS=(
            "$sfq --any --patterns $(q "$patterns") --keys $(q "$keys") $d"
            "$sfq --threads 1 --any --patterns $(q "$patterns") --keys $(q "$keys") $d"
            "rg -j1 $RG_TEXT $RG_WALK$rg_g$rg_e $d"
            "rg $RG_TEXT $RG_WALK$rg_g$rg_e $d"
            "grep -R $GREP_TEXT$grep_inc$grep_e $d"
            "${floor_cmds[@]}"
        )
        ;;
    esac
    # The earlier build's rows: our first two commands with its program.
    if [ -n "$BEFORE_SF" ]; then
        local bq
        bq=$(q "$BEFORE_SF")
        TOOLS+=("before" "before -j1")
        CMDS+=("${CMDS[0]/#"$sfq"/"$bq"}" "${CMDS[1]/#"$sfq"/"$bq"}")
    fi
}

# --- Run ------------------------------------------------------------------------------------

STAMP=$(date +%Y%m%d-%H%M%S)
OUT=$BENCH_DIR/results/$STAMP
mkdir -p "$OUT"
ROWS=$OUT/rows.tsv
MEM=$OUT/memory.tsv
: >"$ROWS"
: >"$MEM"

echo
echo "sorvane-find: $SF (build type ${BUILD_TYPE:-unset})"
# shellcheck disable=SC2185 # GNU find needs no folder to say its version
echo "$(rg --version | head -1); fdfind $(fdfind --version | cut -d' ' -f2); $(grep --version | head -1);" \
    "$(find --version | head -1); $(hyperfine --version)"
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at start; warm cache;" \
    "$WARMUP warm-up run and $RUNS interleaved rounds (each runs every command once); results in $OUT"
echo "Same file sets for every tool: hidden files included, no ignore files, links to folders"
echo "followed, binary files searched as text (rg -a, grep -a), ASCII letter case ignored"
echo "(rg -i, grep -i under LC_ALL=C, name globs written as *.[cC])."
echo "Three keywords, all: each tool's file list narrowed by the next keyword through"
echo "xargs -0 (rg -l0 k1 | xargs -0 rg -l0 k2 | xargs -0 rg -l k3; grep -lZ likewise)."
echo "Three keywords, any: one run with -e k1 -e k2 -e k3."
echo "Read floor: bench_engine_readfloor opens, reads to the end and closes each file that the"
echo "patterns collect (the list made beforehand, no walk), nothing looked for; -j1 and $(nproc) threads."
echo

job_title() {
    case "$1" in
    names) echo "names only" ;;
    one) echo "one keyword" ;;
    all) echo "3 keywords, all (与)" ;;
    any) echo "3 keywords, any (或)" ;;
    esac
}

for corpus in "${CORPORA[@]}"; do
    dir=$(corpus_dir "$corpus")
    case "$corpus" in
    kernel) patterns='*.c,*.h' keys='spin_lock_irqsave,rcu_read_lock,kfree_rcu' ;;
    synthetic) patterns='*.txt' keys='zephyr,quartz,oxbow' ;;
    esac
    floor_list=$OUT/$corpus-files.null
    "$SF" --null --patterns "$patterns" "$dir" >"$floor_list" 2>/dev/null || true
    for job in names one all any; do
        job_keys=$keys
        [ "$job" = names ] && job_keys=
        job_commands "$job" "$dir" "$patterns" "$job_keys" "$floor_list"
        base=$OUT/$corpus-$job
        shown_keys=$job_keys
        [ "$job" = one ] && shown_keys=${keys%%,*}
        echo "== $corpus: $(job_title "$job"): patterns $patterns${shown_keys:+, keywords $shown_keys}"
        # One untimed run each, to compare the file lists; the one-keyword job, a single process
        # per tool, also gives the peak memory.
        for i in "${!TOOLS[@]}"; do
            list=$base-$i.list
            /usr/bin/time -v -o "$base-$i.time" bash -c "exec ${CMDS[$i]}" 2>"$base-$i.err" |
                sort >"$list" || true
            printf '%s\t%s\t%s\t%s\n' "$corpus" "$job" "${TOOLS[$i]}" "$list" >>"$ROWS.lists"
            if [ "$job" = one ]; then
                rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$base-$i.time")
                printf '%s\t%s\t%s\n' "$corpus" "${TOOLS[$i]}" "$rss" >>"$MEM"
            fi
        done
        count=${#TOOLS[@]}
        # Output goes through a pipe: rg and grep take an output of /dev/null as leave to stop
        # at the first match. Exit codes are ignored: grep says 1 for no match, rg 2 after
        # reporting the link loop it passed over. Rounds are interleaved: each runs every
        # command once, so a change in the load of a shared machine falls on all of them alike,
        # and each begins with the next command, so that none always runs first or after another.
        : >"$base.hyperfine"
        for ((round = 1; round <= RUNS; round++)); do
            warmup=0
            [ "$round" = 1 ] && warmup=$WARMUP
            args=()
            for ((k = 0; k < count; k++)); do
                i=$(((k + round - 1) % count))
                args+=(--command-name "${TOOLS[$i]}" "${CMDS[$i]}")
            done
            if ! hyperfine --warmup "$warmup" --runs 1 --output=pipe --ignore-failure \
                --style basic --export-json "$base.round$round.json" "${args[@]}" \
                >>"$base.hyperfine" 2>"$base.hyperfine.err"; then
                cat "$base.hyperfine.err" >&2
                exit 1
            fi
        done
        echo "  $RUNS interleaved rounds done"
        printf '%s\t%s\t%s\t%s\n' "$corpus" "$job" "$patterns" "$job_keys" >>"$ROWS"
    done
done

python3 - "$OUT" <<'EOF'
import glob, json, os, statistics, sys

out = sys.argv[1]
titles = {"names": "names only", "one": "one keyword", "all": "3 keywords all (与)",
          "any": "3 keywords any (或)"}
lists = {}
with open(os.path.join(out, "rows.tsv.lists"), encoding="utf-8") as f:
    for line in f:
        corpus, job, tool, path = line.rstrip("\n").split("\t")
        lists[(corpus, job, tool)] = path

def read_list(path):
    with open(path, "rb") as f:
        return f.read().splitlines()

def kinds(paths):
    """Says what sort of files differ: UTF-16 with a mark, holding zero bytes, or other."""
    counts = {}
    for p in paths:
        try:
            with open(p, "rb") as f:
                head = f.read(1 << 16)
        except OSError:
            kind = "unreadable"
        else:
            if head[:2] in (b"\xff\xfe", b"\xfe\xff"):
                kind = "UTF-16"
            elif b"\0" in head:
                kind = "zero bytes"
            else:
                kind = "other"
        counts[kind] = counts.get(kind, 0) + 1
    if not counts:
        return ""
    return " (" + ", ".join(f"{n} {k}" for k, n in sorted(counts.items())) + ")"

lines = []
head = (f"{'tree':<10} {'job':<20} {'tool':<17} {'median s':>9} {'min-max s':>15} {'x rg -j1':>8} {'x rg':>6} "
        f"{'cpu s':>6} {'files':>7}  same files as sorvane-find")
lines.append(head)
lines.append("-" * len(head))
notes = []
with open(os.path.join(out, "rows.tsv"), encoding="utf-8") as f:
    rows = [l.rstrip("\n").split("\t") for l in f]
def merged_rounds(corpus, job):
    """Each command's times over the interleaved rounds, user and system seconds averaged."""
    merged = {}
    for path in sorted(glob.glob(os.path.join(out, f"{corpus}-{job}.round*.json"))):
        with open(path, encoding="utf-8") as f:
            for r in json.load(f)["results"]:
                m = merged.setdefault(r["command"], {"command": r["command"], "times": [],
                                                     "user": [], "system": []})
                m["times"] += r["times"]
                m["user"].append(r["user"])
                m["system"].append(r["system"])
    for m in merged.values():
        m["user"] = statistics.mean(m["user"])
        m["system"] = statistics.mean(m["system"])
    return list(merged.values())

for corpus, job, patterns, keys in rows:
    results = merged_rounds(corpus, job)
    medians = {r["command"]: statistics.median(r["times"]) for r in results}
    base = medians.get("rg -j1")
    base_threads = medians.get("rg")
    ours = set(read_list(lists[(corpus, job, "sorvane-find")]))
    for r in results:
        tool = r["command"]
        times = r["times"]
        med = medians[tool]
        ratio = f"{med / base:.2f}" if base else "-"
        ratio_threads = f"{med / base_threads:.2f}" if base_threads else "-"
        found = read_list(lists[(corpus, job, tool)])
        if tool == "sorvane-find":
            same = "-"
        elif tool.startswith("read floor"):
            same = "reads the collected files, lists none"
            found = []
            os.remove(lists[(corpus, job, tool)])
        elif tool == "sorvane-find -j1" and found == read_list(lists[(corpus, job, "sorvane-find")]):
            same = "OK"
            os.remove(lists[(corpus, job, tool)])
        else:
            theirs = set(found)
            extra = sorted(theirs - ours)
            missing = sorted(ours - theirs)
            dups = len(found) - len(theirs)
            if not extra and not missing and not dups:
                same = "OK"
                os.remove(lists[(corpus, job, tool)])  # the same as sorvane-find's, kept beside
            else:
                same = (f"DIFF: {len(extra)} only in {tool}{kinds(extra)}, "
                        f"{len(missing)} only in sorvane-find{kinds(missing)}")
                if dups:
                    same += f", {dups} repeated"
                for label, paths in (("only in " + tool, extra), ("only in sorvane-find", missing)):
                    for p in paths[:3]:
                        notes.append(f"  {corpus} / {titles[job]} / {label}: {p.decode('utf-8', 'replace')}")
        cpu = r["user"] + r["system"]
        lines.append(f"{corpus:<10} {titles[job]:<20} {tool:<17} {med:>9.3f} "
                     f"{min(times):>7.3f}-{max(times):<7.3f} {ratio:>8} {ratio_threads:>6} {cpu:>6.2f} "
                     f"{len(found):>7}  {same}")
    lines.append("")

mem = {}
with open(os.path.join(out, "memory.tsv"), encoding="utf-8") as f:
    for line in f:
        corpus, tool, rss = line.rstrip("\n").split("\t")
        mem.setdefault(corpus, []).append((tool, rss))
lines.append("median, min-max: wall-clock seconds of the timed runs; x rg -j1, x rg: ratios of medians;")
lines.append("cpu s: mean user + system seconds, children of a pipeline included.")
lines.append("")
lines.append("Peak memory (maximum resident set size), one-keyword job:")
for corpus, entries in mem.items():
    lines.append("  " + corpus + ": " + ", ".join(
        f"{tool} {int(rss) / 1024:.1f} MB" if rss else f"{tool} ?" for tool, rss in entries))
if notes:
    lines.append("")
    lines.append("Examples of differing paths (full lists beside the JSON files):")
    lines.extend(notes)
text = "\n".join(lines)
print()
print(text)
with open(os.path.join(out, "table.txt"), "w", encoding="utf-8") as f:
    f.write(text + "\n")
EOF
