#pragma once
// Collection of the files whose names match the user's patterns, without repeats.

#include "engine/SearchHooks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane {

// fileSize of a file collected without its size (FileSizes::Later).
inline constexpr std::int64_t kSizeNotTaken = -1;

// One collected file.
struct FileFullInfo {
    std::string fullPath;      // folder path + "/" + name, true bytes
    std::int64_t fileSize = 0; // bytes, 64-bit; kSizeNotTaken when left for later
};

// Whether the collection asks for each file's size. A size costs a stat(2) per file, which is
// most of the cost of a walk; a caller that shows only some of the files' sizes takes them
// itself with FileSizeOf.
enum class FileSizes { Taken, Later };

// The size of the file at `path` (any length, links followed) as it is now; 0 when it cannot be
// known (gone, dangling link), as for such files when they are collected.
std::int64_t FileSizeOf(const std::string& path);

// Walks `root` (used as given, never lowercased) to depth `depth` (0 = no limit, 1 = the root
// alone, 2 = one level of sub-folders...), then appends to `files`, folder by folder in walk order,
// pattern by pattern in the order of `patternText` (split at commas, already lowercased), every
// file whose name matches, each path once. Calls hooks.pump() and tests hooks.stopRequested()
// before each entry (every entry of the walk, then every matching entry), reports
// hooks.collected(count) and pumps after each file entry, repeats included; a stop ends it at the
// next entry with what was appended so far (nothing when the stop came during the walk). Each
// folder is listed once: the walk keeps the matching entries and their sizes, so memory follows
// the number of matches, not the size of the tree. Returns the number of records appended.
// With FileSizes::Later every record's fileSize is kSizeNotTaken.
std::int64_t CollectFiles(const std::string& root, const std::string& patternText, int depth,
                          std::vector<FileFullInfo>& files, SearchHooks& hooks,
                          FileSizes sizes = FileSizes::Taken);

// An index over a file list that keeps it free of repeats: paths are compared byte for byte
// through a hash table, so each offer costs the same however long the list is. The list must
// outlive the index and grow only through it while the index is in use.
class FileIndex {
public:
    // Indexes the records `files` already holds.
    explicit FileIndex(std::vector<FileFullInfo>& files);

    // Appends `record` unless the list holds one with the same fullPath; the first one stays.
    // Returns true when appended.
    bool AddUniqueFile(FileFullInfo record);

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t index = 0; // into the list, plus 1; 0 marks a free slot
    };
    void Grow();
    std::size_t FindSlot(std::uint64_t hash, const std::string& path) const;

    std::vector<FileFullInfo>& files_;
    std::vector<Slot> slots_; // open addressing, a power of two in size, at most half full
};

} // namespace sorvane
