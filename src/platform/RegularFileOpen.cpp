// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RegularFileOpen.h"

#include "platform/PathOpen.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::platform {
namespace {

// The flags of the reopening for reading. O_NONBLOCK and O_NOCTTY only matter should something
// other than a regular file be reached after all: it must neither wait nor become our terminal.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The process's own folder of descriptors, kept open by each thread that reads: reopening through
// it spares resolving "/proc/self/fd" for every file. A forked child opens its own, since the one
// it inherits shows its parent's descriptors. fd() is -1 where there is no /proc.
class DescriptorFolder {
public:
    DescriptorFolder() = default;
    DescriptorFolder(const DescriptorFolder&) = delete;
    DescriptorFolder& operator=(const DescriptorFolder&) = delete;
    ~DescriptorFolder() {
        // A child that did not open its own may have reused the inherited number for another file.
        if (pid_ != ::getpid())
            (void)fd_.release();
    }
    int fd() {
        const pid_t pid = ::getpid();
        if (pid != pid_) {
            (void)fd_.release(); // the parent's, kept as the child inherited it
            fd_.reset(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
            pid_ = pid;
        }
        return fd_.get();
    }

private:
    pid_t pid_ = 0;
    UniqueFd fd_;
};

thread_local DescriptorFolder descriptorFolder;

// Opens for reading the file that `pathFd`, an O_PATH descriptor of a regular file, stands for.
// Through /proc/self/fd the kernel opens that very file, whatever its path names by now. Without
// /proc, `path` is opened again; the caller checks that it still names the same regular file.
int Reopen(int pathFd, NearbyOpener* opener, const std::string& path) {
    const int folder = descriptorFolder.fd();
    if (folder >= 0) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", pathFd);
        return ::openat(folder, name, kReadFlags);
    }
    return opener ? opener->open(path, kReadFlags) : OpenPath(path, kReadFlags);
}

// The file open for reading at `fd`, when it is a regular file (and, with `expected`, the one
// looked at before); anything else swapped in meanwhile (a FIFO) is closed unread.
RegularFile TakeOpened(int fd, const struct stat* expected) {
    RegularFile file;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.error = errno;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(st.st_mode) ||
        (expected && (st.st_dev != expected->st_dev || st.st_ino != expected->st_ino))) {
        ::close(fd);
        file.kind = RegularFile::NotRegular;
        return file;
    }
    file.kind = RegularFile::Opened;
    file.fd = fd;
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.blocks = static_cast<std::uint64_t>(st.st_blocks);
    return file;
}

RegularFile Open(int pathFd, NearbyOpener* opener, const std::string& path) {
    RegularFile file;
    if (pathFd < 0) {
        file.error = errno;
        return file;
    }
    struct stat seen {};
    if (::fstat(pathFd, &seen) != 0) {
        file.error = errno;
        ::close(pathFd);
        return file;
    }
    if (!S_ISREG(seen.st_mode)) {
        ::close(pathFd);
        file.kind = RegularFile::NotRegular;
        return file;
    }
    const int fd = Reopen(pathFd, opener, path);
    file.error = fd < 0 ? errno : 0;
    ::close(pathFd);
    if (fd < 0)
        return file;
    return TakeOpened(fd, &seen);
}

// The direct route for a name listed as a regular file. Sets `again` when the name must take the
// O_PATH route after all: it is a link by now.
RegularFile OpenDirect(NearbyOpener* opener, const std::string& path, bool& again) {
    RegularFile file;
    // A folder unchanged since its listing still holds the regular file listed: no need to look.
    if (!opener || !opener->folderUnchanged(path)) {
        struct stat seen {};
        const int looked = opener ? opener->stat(path, seen) : StatPath(path, seen, false);
        if (looked != 0) {
            file.error = errno; // the O_PATH route would meet the same
            return file;
        }
        if (S_ISLNK(seen.st_mode)) {
            again = true;
            return file;
        }
        if (!S_ISREG(seen.st_mode)) {
            file.kind = RegularFile::NotRegular;
            return file;
        }
    }
    const int fd = opener ? opener->open(path, kReadFlags | O_NOFOLLOW)
                          : OpenPath(path, kReadFlags | O_NOFOLLOW);
    if (fd < 0) {
        file.error = errno;
        again = file.error == ELOOP; // a link swapped in after the look
        return file;
    }
    return TakeOpened(fd, nullptr);
}

RegularFile OpenAny(NearbyOpener* opener, const std::string& path, Listed listed) {
    if (listed == Listed::Regular) {
        bool again = false;
        RegularFile file = OpenDirect(opener, path, again);
        if (!again)
            return file;
    }
    return Open(opener ? opener->open(path, O_PATH) : OpenPath(path, O_PATH), opener, path);
}

} // namespace

RegularFile OpenRegularFile(const std::string& path, Listed listed) {
    return OpenAny(nullptr, path, listed);
}

RegularFile OpenRegularFile(NearbyOpener& opener, const std::string& path, Listed listed) {
    return OpenAny(&opener, path, listed);
}

} // namespace sorvane::platform
