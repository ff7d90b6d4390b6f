// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderStamp.h"

#include <ctime>
#include <sys/vfs.h>

namespace sorvane::platform {
namespace {

// Magic numbers of statfs(2)'s f_type (linux/magic.h).
constexpr unsigned long kExt = 0xEF53;
constexpr unsigned long kXfs = 0x58465342;
constexpr unsigned long kBtrfs = 0x9123683E;
constexpr unsigned long kF2fs = 0xF2F52010;
constexpr unsigned long kTmpfs = 0x01021994;

} // namespace

FolderStamp StampOf(const struct stat& folder) {
    FolderStamp stamp;
    stamp.dev = static_cast<std::uint64_t>(folder.st_dev);
    stamp.ino = static_cast<std::uint64_t>(folder.st_ino);
    stamp.ctimeSeconds = folder.st_ctim.tv_sec;
    stamp.ctimeNanoseconds = folder.st_ctim.tv_nsec;
    timespec now {};
    // The stamp is usable only when the clock can be read and the ctime lies more than
    // kSettledSeconds behind it; with a ctime of 100 s, a clock at 102 s gives 102 < 102, not
    // usable, while 103 s gives usable.
    stamp.usable = ::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                   stamp.ctimeSeconds + kSettledSeconds < now.tv_sec;
    return stamp;
}

bool Unchanged(const FolderStamp& stamp, const struct stat& folder) {
    // An unusable stamp never reports a folder unchanged; otherwise every field must match,
    // nanoseconds included.
    return stamp.usable && stamp.dev == static_cast<std::uint64_t>(folder.st_dev) &&
           stamp.ino == static_cast<std::uint64_t>(folder.st_ino) &&
           stamp.ctimeSeconds == folder.st_ctim.tv_sec &&
           stamp.ctimeNanoseconds == folder.st_ctim.tv_nsec;
}

bool KeepsLocalTimes(int folderFd) {
    struct statfs fs {};
    // A folder whose file system cannot be asked counts as not local, so its stamp is never
    // trusted.
    if (::fstatfs(folderFd, &fs) != 0)
        return false;
    // Keeping only the low 32 bits lets a magic number with its top bit set still match when
    // f_type is a signed type that widened it.
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
    case kExt:
    case kXfs:
    case kBtrfs:
    case kF2fs:
    case kTmpfs:
        return true;
    default:
        return false;
    }
}

} // namespace sorvane::platform
