#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cache of documents' text on the documents benchmark's folder (bench/documents.sh makes it):
# each round empties a cache of its own, then times
#   first    sorvane-find -k zebracorn        (every document extracted, the cache filled)
#   second   sorvane-find -k 麒麟角            (another keyword: every document from the cache)
#   fresh    sorvane-find --no-cache -k 麒麟角 (the second search, every document extracted again)
#   uncached sorvane-find --no-cache -k zebracorn (the first search without filling the cache)
#   ugrep    ugrep -r -l -i -F --filter=...   (its filters run for every document, every time)
#   pdfgrep  pdfgrep -r -i -l -F               (the PDFs only)
# the commands interleaved round by round (the page cache is warm after the first round), and
# prints each one's median wall time, the ratio of the second search to the first, whether the
# lists agree, and the cache's size on disk (du) and number of entries.
# Usage: bench/document-cache.sh [--build DIR] [--rounds N]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
ROUNDS=7
while [ $# -gt 0 ]; do
    case $1 in
    --build) BUILD=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rounds N]" >&2; exit 2 ;;
    esac
done
# shellcheck source=bench/measure.sh
. "$ROOT/bench/measure.sh"
install_missing pdfgrep ugrep poppler-utils docx2txt odt2txt unzip python3 pandoc groff \
    libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
build_targets sorvane-find sorvane-extract

DATA=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}/documents
if [ ! -f "$DATA/expected-ascii.txt" ]; then
    echo "Making the documents in $DATA (about 5 minutes)..."
    python3 "$ROOT/bench/make_documents.py" "$DATA" 60 2>/dev/null
fi
RESULTS=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}/results/document-cache-$(date +%Y%m%d-%H%M%S)
mkdir -p "$RESULTS"
CACHE=$RESULTS/cache
FIND=$BUILD/tools/sorvane-find
FILTERS='pdf:pdftotext % -,docx:docx2txt % -,odt,ods,odp:odt2txt %,xlsx,pptx,epub:unzip -p %'

timed() { # name command...: appends the wall time in seconds to name.runs, the list to name.list
    local name=$1 start end
    shift
    start=$(date +%s%N)
    "$@" >"$RESULTS/$name.list" 2>"$RESULTS/$name.err" || true
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }' >>"$RESULTS/$name.runs"
}

for round in $(seq 1 "$ROUNDS"); do
    rm -rf "$CACHE"
    timed first "$FIND" --cache-dir="$CACHE" -k zebracorn "$DATA"
    timed second "$FIND" --cache-dir="$CACHE" -k 麒麟角 "$DATA"
    timed fresh "$FIND" --no-cache -k 麒麟角 "$DATA"
    timed uncached "$FIND" --no-cache -k zebracorn "$DATA"
    timed ugrep ugrep -r -l -i -F "--filter=$FILTERS" 麒麟角 "$DATA"
    timed pdfgrep pdfgrep -r -i -l -F 麒麟角 "$DATA"
done

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }
same() { # list expected
    if [ "$(sort "$1")" = "$(sort "$2")" ]; then echo yes; else echo NO; fi
}
{
    printf '%-8s %9s %9s %9s  %s\n' run median-s min-s max-s "list as expected"
    for name in first second fresh uncached ugrep pdfgrep; do
        expected=$DATA/expected-chinese.txt
        [ "$name" = first ] || [ "$name" = uncached ] && expected=$DATA/expected-ascii.txt
        if [ "$name" = pdfgrep ]; then
            grep '\.pdf$' "$DATA/expected-chinese.txt" >"$RESULTS/expected-pdf.txt"
            expected=$RESULTS/expected-pdf.txt
        fi
        printf '%-8s %9s %9s %9s  %s\n' "$name" "$(median <"$RESULTS/$name.runs")" \
            "$(sort -n "$RESULTS/$name.runs" | head -1)" "$(sort -n "$RESULTS/$name.runs" | tail -1)" \
            "$(same "$RESULTS/$name.list" "$expected")"
    done
    first=$(median <"$RESULTS/first.runs")
    second=$(median <"$RESULTS/second.runs")
    awk -v a="$second" -v b="$first" 'BEGIN { printf "second / first: %.3f (goal: at most 0.1)\n", a / b }'
    echo "cache on disk: $(du -sk "$CACHE" | cut -f1) KiB in $(find "$CACHE" -type f | wc -l) entries, for $(find "$DATA" -type f -not -name '*.txt' | wc -l) documents ($(du -sk --exclude='*.txt' "$DATA" | cut -f1) KiB)"
    echo "$ROUNDS rounds, interleaved; the page cache is warm after the first"
} | tee "$RESULTS/table"
