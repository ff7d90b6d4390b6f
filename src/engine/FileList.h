#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The collected files of a search, held compactly: each folder's path once, each file as its name
// in one arena and its size beside it. A file's full path is its folder's path, "/" and its name.
//
// A search of a whole disk collects millions of files, so a file costs its name's bytes plus 16
// (the name's place and the size), and the storage grows in blocks: no reallocation ever copies
// the whole list, and no more than one block is held unused.
//
// Files are appended folder by folder. Once filled, the list may be read by several threads at
// once; sizes (setFileSize) are written by one thread only, which no other thread reads them from.

#include "platform/FolderStamp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// fileSize of a file collected without its size (FileSizes::Later).
inline constexpr std::int64_t kSizeNotTaken = -1;

// One collected file as a value: what a caller that wants a plain record gets.
struct FileFullInfo {
    std::string fullPath;      // folder path + "/" + name, true bytes
    std::int64_t fileSize = 0; // bytes, 64-bit; kSizeNotTaken when left for later
    bool operator==(const FileFullInfo&) const = default;
};

// An array that grows in blocks of 2^kShift elements; elements never move.
template <typename T, unsigned kShift = 14> class BlockArray {
public:
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return blocks_[i >> kShift][i & kMask]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    void push_back(const T& value) {
        if ((size_ & kMask) == 0 && (size_ >> kShift) == blocks_.size())
            blocks_.push_back(std::make_unique<T[]>(kBlock));
        (*this)[size_++] = value;
    }
    // Keeps the first `count` elements (count <= size()); whole blocks past them are let go.
    void truncate(std::size_t count) {
        size_ = count;
        blocks_.resize((count + kMask) >> kShift);
    }
    void clear() { truncate(0); }
    std::size_t bytes() const { return blocks_.size() * (kBlock * sizeof(T) + sizeof(void*)); }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << kShift;
    static constexpr std::size_t kMask = kBlock - 1;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

class FileList {
public:
    FileList() = default;
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;
    FileList(FileList&&) = default;
    FileList& operator=(FileList&&) = default;

    // Files in the list.
    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.size() == 0; }

    // Starts a folder: the files appended next are in it. `path` has no "/" at its end unless it
    // is the root. `stamp`: what the folder was when listed.
    void AddFolder(std::string_view path, const platform::FolderStamp& stamp = {});
    // Appends a file of the last folder added (there must be one). `name` holds no "/" and is
    // shorter than 64 KiB (a file name has at most 255 bytes here). `regular`: the listing said
    // the name is a regular file (not a link, nor of a type it did not report).
    void AddFile(std::string_view name, std::int64_t size, bool regular = false);
    // Appends the file at `fullPath` (it holds a "/"), split at its last "/"; a folder is started
    // when it differs from the last one.
    void AddPath(std::string_view fullPath, std::int64_t size);
    // Keeps the first `count` files (and the folders they need).
    void Truncate(std::size_t count);
    void Clear();

    std::string_view name(std::size_t file) const;
    // The folder path of `file`.
    std::string_view folder(std::size_t file) const;
    // The folder's number: files of one folder share it, and it grows along the list.
    std::size_t folderIndex(std::size_t file) const;
    std::size_t fullPathSize(std::size_t file) const;
    std::string fullPath(std::size_t file) const;
    // Replaces `out` with the full path of `file`, reusing its memory.
    void FullPathInto(std::size_t file, std::string& out) const;
    FileFullInfo record(std::size_t file) const { return {fullPath(file), fileSize(file)}; }

    // What AddFile was told: the listing said the name is a regular file.
    bool listedRegular(std::size_t file) const { return (files_[file] & kRegularBit) != 0; }
    // What AddFolder was told of the folder of `file`.
    const platform::FolderStamp& folderStamp(std::size_t file) const;

    std::int64_t fileSize(std::size_t file) const { return sizes_[file]; }
    void setFileSize(std::size_t file, std::int64_t size) { sizes_[file] = size; }

    // Bytes held by the list (for benchmarks).
    std::size_t memoryBytes() const;

private:
    struct Folder {
        std::uint64_t pathStart; // into folderPaths_
        std::uint64_t firstFile;
        platform::FolderStamp stamp;
    };
    // A name's place in the arena: its start in the low 47 bits, then whether the listing said it
    // is a regular file, its length in the high 16.
    static constexpr unsigned kLengthShift = 48;
    static constexpr std::uint64_t kRegularBit = std::uint64_t{1} << 47;

    std::vector<Folder> folders_;
    std::string folderPaths_; // each folder's path, one after another
    BlockArray<std::uint64_t> files_;
    BlockArray<std::int64_t> sizes_;
    // Names in blocks of kNameBlock bytes; a name never spans two blocks.
    std::vector<std::unique_ptr<char[]>> nameBlocks_;
    std::uint64_t nameEnd_ = 0; // where the next name goes
};

} // namespace sorvane
