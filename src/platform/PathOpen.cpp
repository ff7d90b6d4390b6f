// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PathOpen.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace sorvane::platform {
namespace {

// Keeps each openat() argument well below PATH_MAX.
constexpr std::size_t kChunk = PATH_MAX / 2;

// Opens the folder that holds everything of `path` before `tailStart` as an O_PATH descriptor,
// stepping through it in chunks that end at a "/". Returns -1 on failure.
int OpenPrefix(const std::string& path, std::size_t tailStart) {
    int dirFd = AT_FDCWD;
    std::size_t pos = 0;
    // An absolute path is walked from a descriptor of "/" past its leading slash; a relative one
    // from the working folder.
    if (!path.empty() && path[0] == '/') {
        dirFd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return -1;
        pos = 1;
    }
    while (pos < tailStart) {
        std::size_t end = tailStart;
        // A chunk is cut at the last "/" within kChunk bytes, so each openat argument names whole
        // components.
        if (end - pos > kChunk) {
            end = path.rfind('/', pos + kChunk);
            if (end == std::string::npos || end <= pos) {
                // One name longer than a chunk: the kernel will refuse it anyway.
                if (dirFd != AT_FDCWD)
                    ::close(dirFd);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        std::string part = path.substr(pos, end - pos);
        // An empty part comes from doubled slashes such as "a//b"; dup keeps the same folder, so
        // closing the old descriptor below stays correct.
        int next = part.empty() ? ::dup(dirFd)
                                : ::openat(dirFd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The close that follows may overwrite errno, so the openat error is kept first.
        int saved = errno;
        if (dirFd != AT_FDCWD)
            ::close(dirFd);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        dirFd = next;
        // This steps past the "/" at `end`; once `end` is `tailStart`, `pos` passes it and the
        // walk stops.
        pos = end + 1;
    }
    // Even when no component was walked, the caller gets a real descriptor, which it may close.
    if (dirFd == AT_FDCWD)
        dirFd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return dirFd;
}

// Splits `path` into a folder descriptor and the last name. Returns the descriptor or -1.
int OpenParent(const std::string& path, std::string& name) {
    std::size_t slash = path.find_last_of('/');
    // Trailing slashes move the split back: for "a/b/" the slash at 3 becomes the one at 1, giving
    // the name "b/". For "/" the loop stops at 0, the name becomes "." and the prefix is "/".
    while (slash != std::string::npos && slash + 1 == path.size() && slash > 0)
        slash = path.find_last_of('/', slash - 1); // trailing "/": the name is the folder itself
    if (slash == std::string::npos) {
        name = path;
        return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    name = path.substr(slash + 1);
    if (name.empty())
        name.assign(1, '.');
    return OpenPrefix(path, slash);
}

} // namespace

int OpenPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    // Only a too-long path takes the step-by-step route; any other failure is returned as the
    // direct open gave it.
    if (fd >= 0 || errno != ENAMETOOLONG)
        return fd;
    std::string name;
    int dirFd = OpenParent(path, name);
    if (dirFd < 0)
        return -1;
    // The name is opened relative to the parent descriptor, which is closed whether or not this
    // succeeds.
    fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC);
    int saved = errno;
    ::close(dirFd);
    errno = saved;
    return fd;
}

int StatPath(const std::string& path, struct stat& st, bool follow) {
    int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc == 0 || errno != ENAMETOOLONG)
        return rc;
    std::string name;
    int dirFd = OpenParent(path, name);
    if (dirFd < 0)
        return -1;
    rc = ::fstatat(dirFd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
    int saved = errno;
    ::close(dirFd);
    errno = saved;
    return rc;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return StatPath(path, st, true) == 0 && S_ISDIR(st.st_mode);
}

int NearbyOpener::folderOf(const std::string& path, const char*& name) {
    const std::size_t slash = path.rfind('/');
    // For "/x" the slash is at 0, so the folder is empty and "/" is opened.
    const std::string_view folder(path.data(), slash);
    // The descriptor is reused while consecutive paths share a folder; another folder may lie on
    // another file system, so the file system answer is forgotten.
    if (folderFd_ < 0 || folder != folder_) {
        close();
        folder_.assign(folder);
        folderFd_ =
            OpenPath(folder.empty() ? std::string("/") : folder_, O_PATH | O_DIRECTORY | O_CLOEXEC);
        localTimes_ = LocalTimes::Unknown;
    }
    name = path.c_str() + slash + 1;
    return folderFd_;
}

int NearbyOpener::open(const std::string& path, int flags) {
    const std::size_t slash = path.rfind('/');
    // With no slash, or a trailing one, there is no folder and name to split, so the whole path is
    // used.
    if (slash == std::string::npos || slash + 1 == path.size())
        return OpenPath(path, flags);
    const char* name = nullptr;
    const int folder = folderOf(path, name);
    if (folder < 0)
        return OpenPath(path, flags); // says why in errno, as the whole path would
    return ::openat(folder, name, flags | O_CLOEXEC);
}

int NearbyOpener::stat(const std::string& path, struct stat& st) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return StatPath(path, st, false);
    const char* name = nullptr;
    const int folder = folderOf(path, name);
    if (folder < 0)
        return StatPath(path, st, false);
    // Links are not followed here, unlike IsFolder.
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW);
}

bool NearbyOpener::folderUnchanged(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // An unusable stamp is answered before any folder is opened.
    if (!expected_.usable || slash == std::string::npos || slash + 1 == path.size())
        return false;
    const char* name = nullptr;
    const int folder = folderOf(path, name);
    if (folder < 0)
        return false;
    // The file system check runs once per cached folder, until folderOf switches folders.
    if (localTimes_ == LocalTimes::Unknown)
        localTimes_ = KeepsLocalTimes(folder) ? LocalTimes::Yes : LocalTimes::No;
    struct stat st {};
    return localTimes_ == LocalTimes::Yes && ::fstat(folder, &st) == 0 &&
           Unchanged(expected_, st);
}

void NearbyOpener::close() {
    if (folderFd_ >= 0)
        ::close(folderFd_);
    folderFd_ = -1;
    // Clearing the name as well makes the next folderOf open afresh even for the same folder.
    folder_.clear();
}

} // namespace sorvane::platform
