#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The documents benchmark: keywords in 480 generated documents (bench/make_documents.py: PDF,
# DOCX, XLSX, PPTX, ODT, ODS, ODP, EPUB by LibreOffice, pandoc and groff), side by side in one run:
#   sorvane-find -j1 -p '*.pdf'   against  pdfgrep -r -i -l -F            (the PDFs)
#   sorvane-find                  against  ugrep -r -l -i -F --filter=... (the whole folder)
# ugrep's filters are those its manual documents: pdftotext, docx2txt, odt2txt, unzip -p.
# Each keyword (ASCII "zebracorn", Chinese "麒麟角") is searched ROUNDS times by every command,
# the commands interleaved round by round; the first round is reported as the first run (the page
# cache is dropped before it when the system allows), the median of the others as warm. Each
# run's wall time and peak memory (GNU time's maximum resident set size of the command and what
# it waited for: sorvane-find's extractors, ugrep's filters) are kept, and each command's list is
# compared with the documents that hold the keyword.
# Usage: bench/documents.sh [--build DIR] [--rounds N]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
ROUNDS=5
while [ $# -gt 0 ]; do
    case $1 in
    --build) BUILD=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rounds N]" >&2; exit 2 ;;
    esac
done
# shellcheck source=bench/measure.sh
. "$ROOT/bench/measure.sh"
install_missing pdfgrep ugrep poppler-utils docx2txt odt2txt unzip time python3 pandoc groff \
    libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
build_targets sorvane-find sorvane-extract

DATA=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}/documents
if [ ! -f "$DATA/expected-ascii.txt" ]; then
    echo "Making the documents in $DATA (about 5 minutes)..."
    python3 "$ROOT/bench/make_documents.py" "$DATA" 60 2>/dev/null
fi
RESULTS=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}/results/documents-$(date +%Y%m%d-%H%M%S)
mkdir -p "$RESULTS"
FIND=$BUILD/tools/sorvane-find
FILTERS='pdf:pdftotext % -,docx:docx2txt % -,odt,ods,odp:odt2txt %,xlsx,pptx,epub:unzip -p %'

# name | command (KEY stands for the keyword)
COMMANDS=(
    "sorvane-j1-pdf|$FIND -j1 -p *.pdf -k KEY $DATA"
    "pdfgrep|pdfgrep -r -i -l -F KEY $DATA"
    "sorvane|$FIND -k KEY $DATA"
    "ugrep-filters|ugrep -r -l -i -F --filter=FILTERS KEY $DATA"
)

run_one() { # name key round
    local name=$1 key=$2 round=$3 line cmd out
    for line in "${COMMANDS[@]}"; do
        [ "${line%%|*}" = "$name" ] && cmd=${line#*|}
    done
    out=$RESULTS/$name-$([ "$key" = zebracorn ] && echo ascii || echo chinese)
    local args=() word
    for word in $cmd; do
        word=${word//KEY/$key}
        [ "$word" = "--filter=FILTERS" ] && word="--filter=$FILTERS"
        args+=("$word")
    done
    /usr/bin/time -f "%e %M" -o "$out.time" "${args[@]}" 2>"$out.err" >"$out.list" || true
    echo "$round $(cat "$out.time" | tail -1)" >>"$out.runs"
}

for key in zebracorn 麒麟角; do
    sync
    if echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then dropped=yes; else dropped=no; fi
    for round in $(seq 1 "$ROUNDS"); do
        for line in "${COMMANDS[@]}"; do
            run_one "${line%%|*}" "$key" "$round"
        done
    done
    echo "page cache dropped before the first round of $key: $dropped" >>"$RESULTS/notes"
done

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print a[(NR+1)/2]; else printf "%.2f\n", (a[NR/2]+a[NR/2+1])/2}'; }
printf '%-15s %-8s %9s %9s %10s %7s %8s\n' command keyword first-s warm-s peak-MiB found missed
for key in ascii chinese; do
    expected=$DATA/expected-$key.txt
    for line in "${COMMANDS[@]}"; do
        name=${line%%|*}
        base=$RESULTS/$name-$key
        first=$(awk '$1 == 1 {print $2}' "$base.runs")
        warm=$(awk '$1 > 1 {print $2}' "$base.runs" | median)
        peak=$(awk '{print $3}' "$base.runs" | sort -n | tail -1)
        want=$expected
        [[ $name == *pdf* ]] && want=$RESULTS/expected-$key-pdf.txt && grep '\.pdf$' "$expected" >"$want"
        found=$(sort "$base.list" | comm -12 - <(sort "$want") | wc -l)
        missed=$(sort "$base.list" | comm -13 - <(sort "$want") | wc -l)
        printf '%-15s %-8s %9s %9s %10.1f %7s %8s\n' "$name" "$key" "$first" "$warm" \
            "$(echo "$peak / 1024" | bc -l)" "$found" "$missed"
    done
done | tee "$RESULTS/table"
echo "Documents: $(find "$DATA" -type f -not -name '*.txt' | wc -l); lists and times in $RESULTS"
cat "$RESULTS/notes"
