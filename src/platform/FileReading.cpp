// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileReading.h"

#include "platform/PathOpen.h"
#include "platform/RegularFileOpen.h"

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

} // namespace

FileReader::FileReader(const std::string& path, std::span<char> buffer, Listed listed)
    : buffer_(buffer) {
    start(OpenRegularFile(path, listed));
}

FileReader::FileReader(NearbyOpener& opener, const std::string& path, std::span<char> buffer,
                       Listed listed)
    : buffer_(buffer) {
    start(OpenRegularFile(opener, path, listed));
}

void FileReader::start(const RegularFile& file) {
    // Anything but a regular file is passed over without an error.
    error_ = file.error;
    if (file.kind != RegularFile::Opened)
        return;
    fd_ = file.fd;
    if (buffer_.empty()) {
        finish();
        return;
    }
    // Fewer blocks than the size says: the file has holes worth skipping. Ordinary files are
    // read straight through without asking where their data lies.
    skipHoles_ = file.size > 0 && file.blocks * 512 < file.size;
    size_ = file.size;
    dataEnd_ = skipHoles_ ? 0 : kNoEnd;
    if (file.size >= static_cast<std::uint64_t>(kReadAheadSize))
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
