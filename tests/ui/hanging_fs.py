#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A file system whose folder "dead" does not answer: a look at it waits until a line (or the end)
# comes on standard input, or two minutes at most, so that nothing stays stuck for ever. The
# window's test of a folder that hangs mounts it: hanging_fs.py MOUNTPOINT
import errno
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class HangingFolder(Operations):
    def __init__(self, released):
        self.released = released

    def getattr(self, path, fh=None):
        now = time.time()
        folder = dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_size=0,
                      st_atime=now, st_mtime=now, st_ctime=now)
        if path == "/":
            return folder
        if path == "/dead":
            self.released.wait(120)
            return folder
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "dead"]


def main():
    released = threading.Event()

    def wait_for_release():
        sys.stdin.readline()
        released.set()

    threading.Thread(target=wait_for_release, daemon=True).start()
    FUSE(HangingFolder(released), sys.argv[1], foreground=True, ro=True)


if __name__ == "__main__":
    main()
