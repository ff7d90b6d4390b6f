#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the synthetic benchmark tree: about 200,000 small files in 20,000 folders and five
files of 200 MB, 1.25 GB in all.

    make_corpus.py TARGET [--small-files N] [--folders N] [--big-mb N]

The tree is the same on every run (fixed seed). It is written into TARGET.partial and renamed to
TARGET when complete; TARGET.stamp records the layout version, and a run that finds a stamp with
the same version leaves the tree alone.

What the tree holds, so that every search tool is put through the same cases:
- text made of invented words in mixed letter case (lower, Title, UPPER), some Chinese words;
- three keywords, zephyr, quartz and oxbow, put into files in random letter case with known
  frequencies; the invented words use every letter and hold near misses such as "zeph", so
  a search must look at the text rather than skip to a rare letter, but a word that would hold a
  keyword is dropped, so no keyword occurs by accident;
- names with the extensions .txt, .TXT and .Txt among others; hidden files and folders;
- UTF-16 files with the mark FF FE (and a few FE FF, big-endian); files holding zero bytes;
  empty files;
- a folder link (its files are reached under two paths), a file link, and a link back to the
  root that every walker must pass over;
- in Big/: 200 MB files: plain text without keywords, text with a keyword in its last
  kilobyte, text with zero bytes and keywords behind them, UTF-16 text with a keyword at its
  end, and a .log file that name patterns for *.txt leave unread.
"""

import argparse
import os
import random
import shutil
import sys

LAYOUT_VERSION = "sorvane-bench-synthetic 2"
SEED = 20240601
KEYWORDS = ("zephyr", "quartz", "oxbow")
# Share of small files that get each keyword.
KEYWORD_SHARE = {"zephyr": 0.10, "quartz": 0.20, "oxbow": 0.05}

SYLLABLES = (
    "ba be bi bo bu da de di do du fa fe fi fo fu ga ge gi go gu ha he hi ho hu ka ke ki ko "
    "ku la le li lo lu ma me mi mo mu na ne ni no nu pa pe pi po pu ra re ri ro ru sa se si so "
    "su ta te ti to tu va ve vi vo vu an en in on un ar er ir or ur al el il ol ul ch st tr pl "
    "gr br cl za ze zo qu ph yr ty wa wo xe ox ja jo ey ow tz bo"
).split()
CHINESE_WORDS = "中文 检索 目录 文件 关键字 查找 完成 取消 路径 大小".split()


def make_words(rng, count):
    words = []
    while len(words) < count:
        w = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4)))
        if not any(k in w for k in KEYWORDS):
            words.append(w)
    return words


def cased(rng, word):
    r = rng.random()
    if r < 0.70:
        return word
    if r < 0.90:
        return word.capitalize()
    return word.upper()


def random_case(rng, word):
    return "".join(c.upper() if rng.random() < 0.5 else c for c in word)


def make_pool(rng, words, chars):
    """A long text of words, lines and paragraphs that holds no keyword."""
    parts = []
    total = 0
    line = 0
    while total < chars:
        if rng.random() < 0.02:
            w = rng.choice(CHINESE_WORDS)
        else:
            w = cased(rng, rng.choice(words))
        line += len(w) + 1
        if line > 72:
            sep = "\n"
            line = 0
        else:
            sep = " "
        parts.append(w)
        parts.append(sep)
        total += len(w) + 1
    pool = "".join(parts)
    lowered = pool.lower()
    for k in KEYWORDS:
        assert k not in lowered, k
    return pool


def pool_slice(rng, pool, length):
    start = rng.randrange(0, len(pool) - length)
    return pool[start : start + length]


def with_keywords(rng, text, share_scale=1.0):
    for k in KEYWORDS:
        if rng.random() < KEYWORD_SHARE[k] * share_scale:
            p = rng.randrange(0, len(text) + 1)
            text = text[:p] + " " + random_case(rng, k) + " " + text[p:]
    return text


def small_content(rng, pool):
    """The bytes of one small file and its kind."""
    r = rng.random()
    if r < 0.005:
        return b"", "empty"
    length = min(16384, max(16, int(rng.lognormvariate(6.8, 0.8))))
    text = with_keywords(rng, pool_slice(rng, pool, length))
    if r < 0.025:
        return b"\xff\xfe" + text.encode("utf-16-le"), "utf16le"
    if r < 0.030:
        return b"\xfe\xff" + text.encode("utf-16-be"), "utf16be"
    if r < 0.050:
        data = bytearray(text.encode("utf-8"))
        # Zero bytes and other control bytes anywhere, so keywords often lie behind a zero.
        for _ in range(rng.randint(1, 8)):
            p = rng.randrange(0, len(data) + 1)
            data[p:p] = bytes([0]) * rng.randint(1, 4) + bytes(rng.randrange(1, 9) for _ in range(3))
        data[:0] = b"BIN"
        return bytes(data), "zero"
    return text.encode("utf-8"), "text"


EXTENSIONS = [
    (".txt", 55), (".TXT", 3), (".Txt", 2), (".md", 8), (".log", 8), (".c", 6), (".h", 4),
    (".json", 5), (".csv", 5), ("", 4),
]


def pick_extension(rng):
    exts, weights = zip(*EXTENSIONS)
    return rng.choices(exts, weights)[0]


def write_big(path, rng, pool, size, kind):
    """Writes a file of size bytes in pieces of 1 MiB taken from the pool."""
    piece = 1 << 20
    with open(path, "wb") as f:
        written = 0
        if kind == "utf16":
            f.write(b"\xff\xfe")
            written = 2
        while written < size:
            want = min(piece, size - written)
            if kind == "utf16":
                chars = want // 2
                data = pool_slice(rng, pool, chars).encode("utf-16-le")
            else:
                data = pool_slice(rng, pool, want).encode("utf-8")
            data = data[:want]
            last = written + len(data) >= size - 4096
            if kind == "zero":
                data = bytearray(data)
                for p in range(0, len(data), 65536):
                    data[p] = 0
                if last:
                    data[-2048:-2048] = b"\0 Zephyr \0 QUARTZ "
                data = bytes(data[:want])
            elif kind == "tail" and last:
                data = data[: want - 1024] + b" zePHyr " + data[want - 1024 + 8 :]
            elif kind == "utf16" and last:
                tail = " oXbOw ".encode("utf-16-le")
                data = data[: len(data) - 2048] + tail + data[len(data) - 2048 + len(tail) :]
            f.write(data)
            written += len(data)


def generate(target, n_files, n_folders, big_mb):
    rng = random.Random(SEED)
    words = make_words(rng, 5000)
    pool = make_pool(rng, words, 4 << 20)

    # A random recursive tree: each folder hangs under an earlier one, so depths vary.
    folders = [""]
    for i in range(1, n_folders):
        parent = folders[rng.randrange(0, i)]
        name = cased(rng, rng.choice(words)) + f"-{i}"
        if i == 11:
            name = "with space " + name
        elif i == 12:
            name = "目录-" + name
        elif rng.random() < 0.03:
            name = "." + name
        folders.append(f"{parent}/{name}" if parent else name)
    for d in folders[1:]:
        os.makedirs(os.path.join(target, d))

    kinds = {}
    for i in range(n_files):
        folder = folders[rng.randrange(0, n_folders)]
        stem = f"{rng.choice(words)}-{cased(rng, rng.choice(words))}-{i}"
        if rng.random() < 0.02:
            stem = "." + stem
        data, kind = small_content(rng, pool)
        kinds[kind] = kinds.get(kind, 0) + 1
        with open(os.path.join(target, folder, stem + pick_extension(rng)), "wb") as f:
            f.write(data)

    big = os.path.join(target, "Big")
    os.makedirs(big)
    size = big_mb << 20
    for name, kind in (
        ("huge-plain.txt", "plain"),
        ("huge-tail.txt", "tail"),
        ("huge-zero.txt", "zero"),
        ("huge-utf16.txt", "utf16"),
        ("huge-unread.log", "tail"),
    ):
        write_big(os.path.join(big, name), rng, pool, size, kind)

    links = os.path.join(target, "links")
    os.makedirs(links)
    os.symlink(os.path.join("..", folders[5]), os.path.join(links, "peer"))
    os.symlink("..", os.path.join(links, "back-to-root"))
    some_file = next(
        os.path.join(folders[j], n)
        for j in range(1, n_folders)
        for n in sorted(os.listdir(os.path.join(target, folders[j])))
        if n.endswith(".txt") and not n.startswith(".")
    )
    os.symlink(os.path.join("..", some_file), os.path.join(links, "one-link.txt"))
    return kinds


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("target")
    ap.add_argument("--small-files", type=int, default=200_000)
    ap.add_argument("--folders", type=int, default=20_000)
    ap.add_argument("--big-mb", type=int, default=200)
    args = ap.parse_args()

    target = os.path.abspath(args.target)
    stamp = target + ".stamp"
    version = f"{LAYOUT_VERSION} files={args.small_files} folders={args.folders} big={args.big_mb}"
    if os.path.isdir(target) and os.path.exists(stamp):
        with open(stamp, encoding="utf-8") as f:
            if f.read().strip() == version:
                print(f"synthetic tree ready: {target}")
                return 0
    partial = target + ".partial"
    for old in (partial, target):
        if os.path.lexists(old):
            shutil.rmtree(old)
    if os.path.exists(stamp):
        os.remove(stamp)
    os.makedirs(partial)
    kinds = generate(partial, args.small_files, args.folders, args.big_mb)
    os.rename(partial, target)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write(version + "\n")
    print(f"synthetic tree written: {target} ({', '.join(f'{k} {v}' for k, v in sorted(kinds.items()))})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
