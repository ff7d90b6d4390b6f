#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and inspecting paths of any length. The kernel refuses paths of PATH_MAX bytes or more in
// one call; these functions then reach the target through a chain of openat() calls, a few
// kilobytes of path at a time, so no descriptor stays open per folder level.

#include "platform/FolderStamp.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace sorvane::platform {

// open(2) on `path` with `flags` (O_CLOEXEC is added). Returns a descriptor or -1 with errno set.
int OpenPath(const std::string& path, int flags);

// stat(2) (follow = true) or lstat(2) on `path`. Returns 0 or -1 with errno set.
int StatPath(const std::string& path, struct stat& st, bool follow);

// True when `path` names a folder, or a link that leads to one. May wait as long as the file
// system holding the path takes to answer (a dead network mount: minutes).
bool IsFolder(const std::string& path);

// Opens files one after another and keeps the folder of the last one open, so that a file in the
// same folder as the one before is opened by its name alone: a list that goes folder by folder
// costs one lookup of each folder's path instead of one per file. One descriptor is held, until
// the next folder or close(). For one thread at a time.
class NearbyOpener {
public:
    NearbyOpener() = default;
    ~NearbyOpener() { close(); }
    NearbyOpener(const NearbyOpener&) = delete;
    NearbyOpener& operator=(const NearbyOpener&) = delete;

    // As OpenPath(path, flags).
    int open(const std::string& path, int flags);
    // As StatPath(path, st, false): the name itself, never followed.
    int stat(const std::string& path, struct stat& st);
    // Lets the folder go.
    void close();

    // The folder of the names opened next, as their listing found it (FolderStamp.h).
    void expectFolder(const FolderStamp& stamp) { expected_ = stamp; }
    // True when the folder of `path` is the expected one, on a file system that keeps this
    // machine's times, and nothing in it changed since it was listed: a name listed there as a
    // regular file still names that file. One fstat(2) of the folder held open.
    bool folderUnchanged(const std::string& path);

private:
    // The folder of `path` held open; -1 when it cannot be (errno says why). Sets `name` to the
    // name inside it.
    int folderOf(const std::string& path, const char*& name);

    std::string folder_;
    int folderFd_ = -1;
    // Whether the folder held open keeps this machine's times: asked once a folder, and only by
    // folderUnchanged().
    enum class LocalTimes : std::uint8_t { Unknown, Yes, No };
    LocalTimes localTimes_ = LocalTimes::Unknown;
    FolderStamp expected_;
};

} // namespace sorvane::platform
