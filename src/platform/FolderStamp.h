#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What a folder was when it was listed, to tell later, with one fstat(2) of the folder, that no
// name in it was added, removed, renamed or linked since: each of these sets the folder's ctime
// to the time of the change. A name the listing said was a regular file then still names that
// same file.
//
// This holds only where a later change must give a different ctime: the ctime taken was more
// than kSettledSeconds older than this machine's clock at the listing (file systems keep times
// to 2 s or finer, so a change after the listing is stamped later), and the folder's file system
// takes its times from this machine's clock (KeepsLocalTimes), not a server's. Otherwise the
// stamp is not usable and tells nothing. A clock set back by hand is not guarded against.

#include <cstdint>
#include <sys/stat.h>

namespace sorvane::platform {

inline constexpr std::int64_t kSettledSeconds = 2;

struct FolderStamp {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t ctimeSeconds = 0;
    std::int64_t ctimeNanoseconds = 0;
    bool usable = false; // the ctime had settled when the stamp was taken
};

// The stamp of a folder whose fstat(2) is `folder`, taken now.
FolderStamp StampOf(const struct stat& folder);

// True when `stamp` is usable and `folder` (an fstat(2) taken now) is the same folder with the
// same ctime: nothing in it changed since the stamp.
bool Unchanged(const FolderStamp& stamp, const struct stat& folder);

// True when the folder open at `folderFd` (O_PATH will do) is on a local file system that takes
// its times from this machine's clock: ext2/3/4, XFS, Btrfs, F2FS, tmpfs.
bool KeepsLocalTimes(int folderFd);

} // namespace sorvane::platform
