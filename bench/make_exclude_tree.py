#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the tree of the exclude benchmark: a source project with a large version-control
folder and installed packages, the folders users leave out.

    make_exclude_tree.py TARGET

Layout (fixed seed, all files small):
  TARGET/src/mMMM/dDD/*.c, *.h      20,000 sources in 2,000 folders
  TARGET/docs/*.md                  200 pages
  TARGET/.git/objects/XX/<38 hex>   102,400 loose objects in 256 folders, as a version-control
                                    folder of a long history holds them
  TARGET/.git/refs/..., HEAD, config
  TARGET/node_modules/pPPPP/...     3,000 packages of 20 files in 4 folders (60,000 files)
  TARGET/src/mMMM/node_modules/...  a nested packages folder in every tenth module

The tree is written into TARGET.partial and renamed to TARGET when complete; TARGET.stamp records
the layout, and a run that finds a stamp with the same layout leaves the tree alone.
"""

import os
import random
import shutil
import sys

LAYOUT = "sorvane-bench-exclude 1"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    target = os.path.abspath(sys.argv[1])
    stamp = target + ".stamp"
    if os.path.isdir(target) and os.path.isfile(stamp):
        with open(stamp, encoding="utf-8") as f:
            if f.read().strip() == LAYOUT:
                print(f"exclude tree ready: {target}")
                return 0
    partial = target + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    shutil.rmtree(target, ignore_errors=True)
    rng = random.Random(25)
    print(f"writing {target} (about a minute)...", flush=True)

    for m in range(200):
        for d in range(10):
            folder = os.path.join(partial, "src", f"m{m:03d}", f"d{d:02d}")
            for i in range(10):
                ext = ".c" if i < 7 else ".h"
                write(os.path.join(folder, f"f{i}{ext}"), b"int x%d;\n" % rng.randrange(1 << 30))
        if m % 10 == 0:
            for p in range(20):
                write(os.path.join(partial, "src", f"m{m:03d}", "node_modules", f"q{p}", "index.js"),
                      b"module.exports = 1;\n")
    for i in range(200):
        write(os.path.join(partial, "docs", f"page{i:03d}.md"), b"# page\n")

    git = os.path.join(partial, ".git")
    write(os.path.join(git, "HEAD"), b"ref: refs/heads/main\n")
    write(os.path.join(git, "config"), b"[core]\n\tbare = false\n")
    write(os.path.join(git, "refs", "heads", "main"), b"0" * 40 + b"\n")
    for fan in range(256):
        folder = os.path.join(git, "objects", f"{fan:02x}")
        os.makedirs(folder)
        for _ in range(400):
            name = "%038x" % rng.getrandbits(152)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(rng.randbytes(64))

    for p in range(3000):
        package = os.path.join(partial, "node_modules", f"p{p:04d}")
        for d in ("lib", "dist", "test", "types"):
            for i in range(5):
                write(os.path.join(package, d, f"m{i}.js"), b"module.exports = 1;\n")

    os.rename(partial, target)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write(LAYOUT + "\n")
    print(f"exclude tree ready: {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
