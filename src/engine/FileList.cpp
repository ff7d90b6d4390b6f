// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/FileList.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sorvane {
namespace {

constexpr std::size_t kNameBlock = std::size_t{1} << 20;
constexpr std::uint64_t kStartMask = (std::uint64_t{1} << 47) - 1;

} // namespace

void FileList::AddFolder(std::string_view path, const platform::FolderStamp& stamp) {
    // A folder records where its path starts in folderPaths_ and the index its first file will
    // get. Paths are joined with no separator, and each ends where the next begins.
    folders_.push_back({folderPaths_.size(), files_.size(), stamp});
    folderPaths_.append(path);
}

void FileList::AddFile(std::string_view name, std::int64_t size, bool regular) {
    // The length must fit the 16 high bits of the packed place.
    if (name.size() > 0xFFFF)
        throw std::length_error("file name too long");
    std::uint64_t start = nameEnd_;
    const std::size_t inBlock = start % kNameBlock;
    // A name that would cross a block's end starts the next block: at offset 1048570, a 10-byte
    // name would end at 1048580, past 1048576, so 6 bytes are skipped. A block kept by Truncate is
    // reused rather than allocated again.
    if (inBlock == 0 || inBlock + name.size() > kNameBlock) {
        // A fresh block; the rest of the one before stays unused.
        if (inBlock != 0)
            start += kNameBlock - inBlock;
        if (start / kNameBlock >= nameBlocks_.size())
            nameBlocks_.push_back(std::make_unique<char[]>(kNameBlock));
    }
    std::memcpy(nameBlocks_[start / kNameBlock].get() + start % kNameBlock, name.data(),
                name.size());
    nameEnd_ = start + name.size();
    files_.push_back(start | (regular ? kRegularBit : 0) |
                     (static_cast<std::uint64_t>(name.size()) << kLengthShift));
    sizes_.push_back(size);
}

void FileList::AddPath(std::string_view fullPath, std::int64_t size) {
    const std::size_t slash = fullPath.rfind('/');
    const std::string_view folderPath = fullPath.substr(0, slash);
    // The last folder's path runs to the end of folderPaths_, so the substring from its start is
    // its whole path.
    if (folders_.empty() ||
        std::string_view(folderPaths_).substr(folders_.back().pathStart) != folderPath)
        AddFolder(folderPath);
    AddFile(fullPath.substr(slash + 1), size);
}

void FileList::Truncate(std::size_t count) {
    if (count >= files_.size())
        return;
    if (count == 0) {
        Clear();
        return;
    }
    // Folders whose files all go, go with them.
    while (folders_.back().firstFile >= count) {
        folderPaths_.resize(folders_.back().pathStart);
        folders_.pop_back();
    }
    const std::uint64_t last = files_[count - 1];
    // The arena's end becomes the end of the last kept name, its start plus its length, so bytes
    // after it are reused.
    nameEnd_ = (last & kStartMask) + (last >> kLengthShift);
    files_.truncate(count);
    sizes_.truncate(count);
    // Only the blocks up to nameEnd_ are kept: an end of 1 MiB + 3 keeps 2 blocks.
    nameBlocks_.resize((nameEnd_ + kNameBlock - 1) / kNameBlock);
}

void FileList::Clear() {
    folders_.clear();
    folderPaths_.clear();
    files_.clear();
    sizes_.clear();
    nameBlocks_.clear();
    nameEnd_ = 0;
}

std::string_view FileList::name(std::size_t file) const {
    const std::uint64_t place = files_[file];
    const std::uint64_t start = place & kStartMask;
    return {nameBlocks_[start / kNameBlock].get() + start % kNameBlock,
            static_cast<std::size_t>(place >> kLengthShift)};
}

std::size_t FileList::folderIndex(std::size_t file) const {
    // The last folder whose first file is at or before `file`.
    auto after =
        std::upper_bound(folders_.begin(), folders_.end(), file,
                         [](std::size_t f, const Folder& folder) { return f < folder.firstFile; });
    return static_cast<std::size_t>(after - folders_.begin()) - 1;
}

const platform::FolderStamp& FileList::folderStamp(std::size_t file) const {
    return folders_[folderIndex(file)].stamp;
}

std::string_view FileList::folder(std::size_t file) const {
    const std::size_t index = folderIndex(file);
    const std::size_t start = folders_[index].pathStart;
    // A path ends at the next folder's start, or at the end of folderPaths_ for the last folder.
    const std::size_t end =
        index + 1 < folders_.size() ? folders_[index + 1].pathStart : folderPaths_.size();
    return std::string_view(folderPaths_).substr(start, end - start);
}

std::size_t FileList::fullPathSize(std::size_t file) const {
    return folder(file).size() + 1 + name(file).size();
}

std::string FileList::fullPath(std::size_t file) const {
    std::string path;
    FullPathInto(file, path);
    return path;
}

void FileList::FullPathInto(std::size_t file, std::string& out) const {
    const std::string_view folderPath = folder(file);
    const std::string_view fileName = name(file);
    out.clear();
    out.reserve(folderPath.size() + 1 + fileName.size());
    out.append(folderPath).append(1, '/').append(fileName);
}

std::size_t FileList::memoryBytes() const {
    // Counts the capacities of the folder vectors, the blocks allocated for files and sizes, and
    // each name block at its full size.
    return folders_.capacity() * sizeof(Folder) + folderPaths_.capacity() + files_.bytes() +
           sizes_.bytes() + nameBlocks_.size() * kNameBlock;
}

} // namespace sorvane
