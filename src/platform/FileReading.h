#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the data of one regular file piece by piece, through a buffer the caller lends, so that
// memory does not grow with the file.
//
// Only regular files are read: a FIFO, socket or device node (also one swapped in after the file
// was listed) reads as empty, is never opened for reading and never blocks. Holes of sparse files
// are skipped: the bytes between two pieces, and between the last piece and end(), are zero bytes
// that were not delivered. A file whose size says 0 (/proc, /sys) is read to its end, but no
// further than kUnsizedReadLimit. A file that cannot be opened reads as empty; error() says why.

#include "platform/RegularFileOpen.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sorvane::platform {

class NearbyOpener;

// About the size of one read(2).
inline constexpr std::size_t kReadPieceSize = std::size_t{1} << 20;

// How much of a file whose size says 0 is read at most: such files are usually small texts of the
// kernel, but some never end (/proc/<pid>/pagemap reads as hundreds of GiB).
inline constexpr std::uint64_t kUnsizedReadLimit = std::uint64_t{16} << 20;

// One piece of a file's data, held in the reader's buffer until the next call.
struct FilePiece {
    std::uint64_t offset = 0; // file offset of data[0]
    const char* data = nullptr;
    std::size_t size = 0;
};

class FileReader {
public:
    // Opens `path` (any length) without blocking, by the route `listed` allows (RegularFileOpen.h).
    // `buffer` (not empty) must outlive the reader; each piece holds at most buffer.size() bytes.
    FileReader(const std::string& path, std::span<char> buffer, Listed listed = Listed::Unknown);
    // The same, opening the file through `opener`.
    FileReader(NearbyOpener& opener, const std::string& path, std::span<char> buffer,
               Listed listed = Listed::Unknown);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Reads the next piece. False at the end of the data, on a read error, or when the file is no
    // regular file or could not be opened.
    bool next(FilePiece& piece);

    // After next() gave false: the offset where the file ends, trailing holes included.
    std::uint64_t end() const { return end_; }

    // 0, or the errno of the open, fstat(2) or read that failed. A file that is no regular file
    // is passed over without an error.
    int error() const { return error_; }

    // The open file (-1 once its end was read or when it could not be opened), for a caller that
    // reads it another way (a document's text); next() then reads on from where the offset is.
    int fd() const { return fd_; }
    // Its size as fstat(2) gave it when opened.
    std::uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    int error_ = 0;
    std::span<char> buffer_;
    std::uint64_t offset_ = 0;  // where the next piece starts
    std::uint64_t dataEnd_ = 0; // end of the data region being read (holes follow it)
    std::uint64_t end_ = 0;
    std::uint64_t size_ = 0; // as fstat(2) gave it when opened
    bool skipHoles_ = false;
    bool atEnd_ = false;

    void start(const RegularFile& file);
    bool findData();
    void finish();
};

} // namespace sorvane::platform
