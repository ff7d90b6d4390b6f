#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the big benchmark tree: 5,000,000 empty files in 50,000 folders, made of hard links so
that it costs only directory space.

    make_big_tree.py TARGET [--files-per-folder N] [--folders N]

Layout: TARGET/gGGG/dDD/fNNNNNNN.txt, 100 folders per group, 100 files per folder, NNNNNNN the
file's number over the whole tree (0 to 4,999,999). So "*" matches every file and "*7.txt" one in
ten. The first file of each group is a new empty file and the group's other files are hard links
to it: ext4 allows at most 65,000 names per file.

The tree is written into TARGET.partial and renamed to TARGET when complete; TARGET.stamp records
the layout, and a run that finds a stamp with the same layout leaves the tree alone.
"""

import argparse
import os
import shutil
import sys
import time

LAYOUT_VERSION = "sorvane-bench-big 1"
FOLDERS_PER_GROUP = 100


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("target")
    parser.add_argument("--folders", type=int, default=50_000)
    parser.add_argument("--files-per-folder", type=int, default=100)
    args = parser.parse_args()

    target = os.path.abspath(args.target)
    stamp = target + ".stamp"
    layout = f"{LAYOUT_VERSION} folders={args.folders} files={args.files_per_folder}"
    if os.path.isdir(target) and os.path.isfile(stamp):
        with open(stamp, encoding="utf-8") as f:
            if f.read().strip() == layout:
                print(f"big tree ready: {target}")
                return 0

    partial = target + ".partial"
    for old in (target, partial):
        if os.path.isdir(old):
            shutil.rmtree(old)
    if os.path.exists(stamp):
        os.remove(stamp)
    os.makedirs(partial)

    start = time.monotonic()
    per_folder = args.files_per_folder
    number = 0
    root_fd = os.open(partial, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for group in range((args.folders + FOLDERS_PER_GROUP - 1) // FOLDERS_PER_GROUP):
            gname = f"g{group:03d}"
            os.mkdir(gname, dir_fd=root_fd)
            group_fd = os.open(gname, os.O_RDONLY | os.O_DIRECTORY, dir_fd=root_fd)
            try:
                source = None
                folders = min(FOLDERS_PER_GROUP, args.folders - group * FOLDERS_PER_GROUP)
                for folder in range(folders):
                    dname = f"d{folder:02d}"
                    os.mkdir(dname, dir_fd=group_fd)
                    folder_fd = os.open(dname, os.O_RDONLY | os.O_DIRECTORY, dir_fd=group_fd)
                    try:
                        for _ in range(per_folder):
                            name = f"f{number:07d}.txt"
                            if source is None:
                                os.close(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL,
                                                 0o644, dir_fd=folder_fd))
                                source = f"{dname}/{name}"
                            else:
                                os.link(source, name, src_dir_fd=group_fd, dst_dir_fd=folder_fd)
                            number += 1
                    finally:
                        os.close(folder_fd)
            finally:
                os.close(group_fd)
            if group % 50 == 49:
                print(f"  {number:,} files, {time.monotonic() - start:.0f} s", flush=True)
    finally:
        os.close(root_fd)

    os.rename(partial, target)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write(layout + "\n")
    print(f"big tree written: {target} ({number:,} files in {args.folders:,} folders, "
          f"{time.monotonic() - start:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
