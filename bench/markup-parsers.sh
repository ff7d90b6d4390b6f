#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Expat (sorvane-extract's XML reader) against libxml2's streaming reader (xmlTextReader) for the
# text of zip-based documents: bench/markup_parsers.cpp, built here with g++ and never by the
# project's build, reads each document's members with libarchive as the extractor does and parses
# them with either, under the extractor's 1 GiB RLIMIT_AS, both writing through its TextOut. Rounds
# interleave the two; the median wall time and the largest peak resident memory (GNU time) are
# shown, and the texts are compared document by document (bytes and a hash).
#   documents  the 420 zip-based documents of the documents benchmark (bench/documents.sh makes
#              them; 60 each of DOCX, XLSX, PPTX, ODT, ODS, ODP, EPUB) in one run
#   hostile    the tests' hostile documents (tests/documents/make-documents.py, in the build
#              tree): a 1.5 GiB attribute, XML nested 100,000 deep, 2 GiB of text in one run, a
#              sheet of a million rows; one run each
#
# Measured on the shared 2-core machine, other builds running, medians of 5 interleaved rounds
# (Expat 2.5.0, libxml2 2.9.14, Debian 12):
#   input                 parser   wall s   peak MiB   text
#   420 documents         expat      0.68        6.5   2,421,119 bytes, the same document by
#                         libxml2    0.67        6.7   document (bytes and hash)
#   million.xlsx          expat      0.77        6.7   7,888,900 bytes, the same
#                         libxml2    1.40        6.8
#   deep.docx             expat      0.05       22.0   100,008 bytes: the word at the bottom
#                         libxml2    0.00        6.5   none: past its depth limit (256; 2048 with
#                                                      XML_PARSE_HUGE)
#   text-bomb.docx        expat     16.7         6.5   streams all 2 GiB (the search stops at 64 MiB)
#                         libxml2    0.07       25.4   none: a text node past 10 MB is refused;
#                                                      with XML_PARSE_HUGE it is held whole
#   attribute-bomb.docx   expat      3.5       518     ends at the memory limit (OutOfMemory)
#                         libxml2    0.06       30.2   refused at 10 MB; no text either way
# Expat is kept: the same text on ordinary documents at the same speed (inflating dominates), 1.8
# times as fast on a large member, and it streams text and deep nesting, which libxml2's reader
# refuses or holds whole. libxml2's one gain is failing fast on a huge attribute, where Expat costs the
# extractor's memory limit and a few seconds before the document is reported unreadable.
# Usage: bench/markup-parsers.sh [--build DIR] [--rounds N]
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
install_missing g++ pkg-config libexpat1-dev libarchive-dev libxml2-dev time
DATA=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}/documents
HOSTILE=$BUILD/tests/documents/made/hostile
if [ ! -f "$DATA/expected-ascii.txt" ]; then
    echo "Make the documents first: bench/documents.sh" >&2
    exit 2
fi
if [ ! -f "$HOSTILE/deep.docx" ]; then
    echo "Make the tests' documents first: ctest --test-dir $BUILD -R make_documents" >&2
    exit 2
fi
RESULTS=${SORVANE_BENCH_DIR:-/var/tmp/sorvane-bench}/results/markup-$(date +%Y%m%d-%H%M%S)
mkdir -p "$RESULTS"
PROGRAM=$RESULTS/markup_parsers
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -I "$ROOT/src" "$ROOT/bench/markup_parsers.cpp" \
    "$ROOT/src/extract/MarkupText.cpp" "$ROOT/src/extract/TextOut.cpp" \
    "$ROOT/src/extract/ZipDocumentText.cpp" $(pkg-config --cflags --libs expat libarchive libxml-2.0) \
    -pthread -o "$PROGRAM"

mapfile -t DOCUMENTS < <(find "$DATA" -type f \( -name '*.docx' -o -name '*.xlsx' -o \
    -name '*.pptx' -o -name '*.od[tsp]' -o -name '*.epub' \) | sort)
INPUTS=("documents" "million.xlsx" "deep.docx" "text-bomb.docx" "attribute-bomb.docx")

run_one() { # input parser round
    local out=$RESULTS/$1-$2 files=("${DOCUMENTS[@]}")
    [ "$1" = documents ] || files=("$HOSTILE/$1")
    /usr/bin/time -f "%e %M" -o "$out.time" "$PROGRAM" "$2" "${files[@]}" >"$out.text" \
        2>/dev/null || true
    echo "$3 $(tail -1 "$out.time")" >>"$out.runs"
}

for round in $(seq 1 "$ROUNDS"); do
    for input in "${INPUTS[@]}"; do
        for parser in expat libxml2; do
            run_one "$input" "$parser" "$round"
        done
    done
done

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else printf "%.2f\n", (a[NR/2]+a[NR/2+1])/2}'; }
printf '%-20s %-8s %8s %9s %12s %s\n' input parser wall-s peak-MiB text-bytes same-output
for input in "${INPUTS[@]}"; do
    same=yes
    cmp -s "$RESULTS/$input-expat.text" "$RESULTS/$input-libxml2.text" || same=no
    for parser in expat libxml2; do
        base=$RESULTS/$input-$parser
        wall=$(awk '{print $2}' "$base.runs" | median)
        peak=$(awk '{print $3}' "$base.runs" | sort -n | tail -1)
        bytes=$(sed -n 's/.* bytes=\([0-9]*\) .*/\1/p' "$base.text" | awk '{s += $1} END {printf "%d", s}')
        printf '%-20s %-8s %8s %9s %12s %s\n' "$input" "$parser" "$wall" "$(mib "$peak")" \
            "$bytes" "$same"
    done
done | tee "$RESULTS/table"
echo "Rounds: $ROUNDS, interleaved; texts and times in $RESULTS"
