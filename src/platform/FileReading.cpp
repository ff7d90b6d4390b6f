#include "platform/FileReading.h"

#include "platform/PathOpen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::platform {
namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// Large files are read once from start to end: let the kernel read ahead further.
constexpr off_t kReadAheadSize = off_t{4} << 20;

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
        if (fd_ >= 0 && pid_ == ::getpid())
            ::close(fd_);
    }
    int fd() {
        const pid_t pid = ::getpid();
        if (pid != pid_) {
            fd_ = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
            pid_ = pid;
        }
        return fd_;
    }

private:
    pid_t pid_ = 0;
    int fd_ = -1;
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

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// The type is taken from a descriptor that does not open the file (O_PATH), so a FIFO, socket or
// device is never opened, even when it was swapped in after the listing; only a regular file is
// then opened for reading.
FileReader::FileReader(const std::string& path, std::span<char> buffer) : buffer_(buffer) {
    start(OpenPath(path, O_PATH), nullptr, path);
}

FileReader::FileReader(NearbyOpener& opener, const std::string& path, std::span<char> buffer)
    : buffer_(buffer) {
    start(opener.open(path, O_PATH), &opener, path);
}

void FileReader::start(int pathFd, NearbyOpener* opener, const std::string& path) {
    if (pathFd < 0) {
        error_ = errno;
        return;
    }
    struct stat seen {};
    if (::fstat(pathFd, &seen) != 0) {
        error_ = errno;
        ::close(pathFd);
        return;
    }
    // Anything but a regular file is passed over without an error.
    if (S_ISREG(seen.st_mode) && !buffer_.empty()) {
        fd_ = Reopen(pathFd, opener, path);
        if (fd_ < 0)
            error_ = errno;
    }
    ::close(pathFd);
    if (fd_ < 0)
        return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error_ = errno;
        finish();
        return;
    }
    if (!S_ISREG(st.st_mode) || !SameFile(st, seen)) {
        finish(); // swapped for something else while it was reopened
        return;
    }
    // Fewer blocks than the size says: the file has holes worth skipping. Ordinary files are
    // read straight through without asking where their data lies.
    skipHoles_ = st.st_size > 0 && st.st_blocks * off_t{512} < st.st_size;
    size_ = static_cast<std::uint64_t>(st.st_size);
    dataEnd_ = skipHoles_ ? 0 : kNoEnd;
    if (st.st_size >= kReadAheadSize)
        (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileReader::~FileReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileReader::next(FilePiece& piece) {
    while (fd_ >= 0) {
        if (atEnd_ || (offset_ >= dataEnd_ && !findData())) {
            finish();
            return false;
        }
        std::size_t want = buffer_.size();
        if (dataEnd_ != kNoEnd)
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, dataEnd_ - offset_));
        if (size_ == 0) {
            if (offset_ >= kUnsizedReadLimit) {
                finish();
                return false;
            }
            want = static_cast<std::size_t>(
                std::min<std::uint64_t>(want, kUnsizedReadLimit - offset_));
        }
        ssize_t got = skipHoles_ ? ::pread(fd_, buffer_.data(), want, static_cast<off_t>(offset_))
                                 : ::read(fd_, buffer_.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error_ = errno;
        if (got <= 0) {
            finish();
            return false;
        }
        piece.offset = offset_;
        piece.data = buffer_.data();
        piece.size = static_cast<std::size_t>(got);
        offset_ += static_cast<std::uint64_t>(got);
        // A short read of a regular file that reached its size is its end: spare the read that
        // would say so. Files whose size says 0 may deliver short reads anywhere.
        if (static_cast<std::size_t>(got) < want && size_ > 0 && offset_ >= size_)
            atEnd_ = true;
        return true;
    }
    return false;
}

// Moves to the next data region. False when only holes remain.
bool FileReader::findData() {
    off_t data = ::lseek(fd_, static_cast<off_t>(offset_), SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO)
            return false;
        // The file system cannot tell where data lies: read everything from here.
        skipHoles_ = false;
        dataEnd_ = kNoEnd;
        return ::lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) >= 0;
    }
    off_t hole = ::lseek(fd_, data, SEEK_HOLE);
    offset_ = static_cast<std::uint64_t>(data);
    dataEnd_ = hole > data ? static_cast<std::uint64_t>(hole) : kNoEnd;
    return true;
}

void FileReader::finish() {
    end_ = offset_;
    if (fd_ < 0)
        return;
    struct stat st {};
    // Holes at the end of a file are part of it.
    if (skipHoles_ && ::fstat(fd_, &st) == 0)
        end_ = std::max<std::uint64_t>(end_, static_cast<std::uint64_t>(st.st_size));
    ::close(fd_);
    fd_ = -1;
}

} // namespace sorvane::platform
