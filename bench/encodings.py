#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Keywords in a tree of many encodings: the manual pages installed in Chinese, Japanese, Korean,
Russian, French and German, each written in the encodings its language's users keep files in
(and in UTF-8 and UTF-16 without a mark), searched with one UTF-8 keyword at a time. For each
sorvane-find given, prints the keyword-and-file pairs found, the false ones, and the median time
of the whole set of searches over interleaved rounds.

  bench/encodings.py [--rounds N] [--tree DIR] NAME=PATH/TO/sorvane-find [NAME=...]

The tree is made once under $SORVANE_BENCH_DIR/encodings (default /var/tmp/sorvane-bench).
"""

import argparse
import gzip
import os
import statistics
import subprocess
import sys
import time

LANGUAGES = {
    "zh_CN": ["gb18030", "utf-8"],
    "zh_TW": ["big5", "utf-8"],
    "ja": ["shift_jis", "euc_jp", "utf-8"],
    "ko": ["euc_kr", "utf-8"],
    "ru": ["cp1251", "koi8_r", "utf-8"],
    "fr": ["cp1252", "latin-1", "utf-8"],
    "de": ["cp1252", "latin-1", "utf-8"],
}
# Every tenth page of each language is written in UTF-16 without a mark as well.
UTF16 = ["utf-16-le", "utf-16-be"]

KEYWORDS = ["文件", "選項", "ファイル", "옵션", "файл", "fichier", "Datei", "manpath", "RÉSUMÉ",
            "mandb", "配置", "設定"]


def make_tree(root):
    stamp = os.path.join(root, ".made")
    if os.path.exists(stamp):
        return
    os.makedirs(root, exist_ok=True)
    for language, encodings in LANGUAGES.items():
        base = os.path.join("/usr/share/man", language)
        pages = sorted(os.path.join(d, f) for d, _, fs in os.walk(base) for f in fs
                       if f.endswith(".gz"))
        for number, page in enumerate(pages):
            try:
                with gzip.open(page) as f:
                    text = f.read().decode("utf-8")
            except (OSError, UnicodeDecodeError):
                continue
            name = os.path.basename(page)[:-3]
            chosen = encodings + (UTF16[number // 10 % 2:][:1] if number % 10 == 0 else [])
            for encoding in chosen:
                try:
                    data = text.encode(encoding)
                except UnicodeEncodeError:
                    continue  # a character the encoding lacks: the page is left out of it
                folder = os.path.join(root, language, encoding)
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, name + ".txt"), "wb") as f:
                    f.write(data)
                # The text it was written from, beside the tree, for the expected pairs.
                reference = os.path.join(root + ".ref", language, encoding)
                os.makedirs(reference, exist_ok=True)
                with open(os.path.join(reference, name + ".txt"), "w", encoding="utf-8") as f:
                    f.write(text)
    open(stamp, "w").close()


def fold(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def expected_pairs(root):
    """Pairs (keyword, file) by the rule: the keyword in the text the file was written from,
    ASCII letters caseless. Shift_JIS 5C may be a yen sign or a backslash: no keyword holds
    either, so the tables' disagreement does not matter here."""
    pairs = set()
    for d, _, fs in os.walk(root + ".ref"):
        for f in fs:
            with open(os.path.join(d, f), encoding="utf-8") as h:
                text = fold(h.read())
            for keyword in KEYWORDS:
                if fold(keyword) in text:
                    path = os.path.join(root, os.path.relpath(os.path.join(d, f), root + ".ref"))
                    pairs.add((keyword, path))
    return pairs


def search(program, root, keyword):
    out = subprocess.run([program, "-j1", "--no-documents", "-0", "-p", "*.txt", "-k", keyword,
                          root],
                         capture_output=True, check=False).stdout
    return {(keyword, p.decode()) for p in out.split(b"\0") if p}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tree", default=os.path.join(
        os.environ.get("SORVANE_BENCH_DIR", "/var/tmp/sorvane-bench"), "encodings"))
    parser.add_argument("programs", nargs="+", metavar="NAME=PATH")
    args = parser.parse_args()
    programs = [p.split("=", 1) for p in args.programs]
    make_tree(args.tree)
    want = expected_pairs(args.tree)
    files = sum(len(fs) for _, _, fs in os.walk(args.tree)) - 1
    print(f"tree: {args.tree}, {files} files, {len(KEYWORDS)} keywords, {len(want)} pairs")
    times = {name: [] for name, _ in programs}
    found = {}
    for round_ in range(args.rounds + 1):
        for name, program in programs:
            start = time.monotonic()
            got = set()
            for keyword in KEYWORDS:
                got |= search(program, args.tree, keyword)
            if round_ > 0:  # the first round warms the cache
                times[name].append(time.monotonic() - start)
            found[name] = got
    for name, _ in programs:
        got = found[name]
        print(f"{name}: {len(got & want)}/{len(want)} pairs found, {len(got - want)} false, "
              f"median {statistics.median(times[name]):.3f} s for the {len(KEYWORDS)} searches "
              f"({args.rounds} interleaved rounds)")
        missed = sorted(want - got)
        by_encoding = {}
        for keyword, path in missed:
            encoding = os.path.basename(os.path.dirname(path))
            by_encoding[encoding] = by_encoding.get(encoding, 0) + 1
        if by_encoding:
            print("  missed by encoding:", ", ".join(f"{e} {n}" for e, n in
                                                     sorted(by_encoding.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
