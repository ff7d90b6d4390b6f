#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Collection of the files whose names match the user's patterns, without repeats.

#include "engine/FileFilters.h"
#include "engine/FileList.h"
#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane {

// Whether the collection asks for each file's size. A size costs a stat(2) per file, which is
// most of the cost of a walk; a caller that shows only some of the files' sizes takes them
// itself with FileSizeOf.
enum class FileSizes { Taken, Later };

// The size of the file at `path` (any length, links followed) as it is now; 0 when it cannot be
// known (gone, dangling link), as for such files when they are collected.
std::int64_t FileSizeOf(const std::string& path);

// Told of the list while a collection appends to it, so that readers can begin with the files
// collected so far. The list changes only between BeginAppend() and EndAppend(count); after
// EndAppend(count), files [0, count) stay as they are until the next BeginAppend(). Called on the
// collecting thread.
class CollectionListener {
public:
    virtual ~CollectionListener() = default;
    virtual void BeginAppend() = 0;
    virtual void EndAppend(std::size_t count) = 0;
};

// What a collection takes besides its folder.
struct CollectOptions {
    std::string patterns; // split at commas, already lowercased: "*.txt,*abc*"
    int depth = 0;        // 0: no limit; 1: the root alone; 2: one level of sub-folders...
    FileSizes sizes = FileSizes::Taken;
    FileFilters filters; // none set: every matching file
    CollectionListener* listener = nullptr;
};

// Walks `root` (used as given, never lowercased) to `options.depth`, then appends to `files`,
// folder by folder in walk order, pattern by pattern in the order of `options.patterns`, every
// file whose name matches and that passes `options.filters`, each path once. Folders the
// filters leave out are not walked. Tests hooks.stopRequested() before each entry (every entry of
// the walk, then every collected file) and reports hooks.collected(count) after each collected
// file; a stop ends it at the next entry with what was appended so far (nothing when the stop
// came during the walk). Each folder is listed once: the walk keeps the matching names and their
// sizes, so memory follows the number of matches, not the size of the tree. A file's status is
// taken only when the collection wants its size or a size or time filter is set; a file whose
// status cannot be taken fails every such filter. Returns the number of files appended.
// With FileSizes::Later every file's size is kSizeNotTaken.
std::int64_t CollectFiles(const std::string& root, const CollectOptions& options, FileList& files,
                          SearchHooks& hooks);

// The same with patterns, depth and sizes alone, no filter.
inline std::int64_t CollectFiles(const std::string& root, const std::string& patternText, int depth,
                                 FileList& files, SearchHooks& hooks,
                                 FileSizes sizes = FileSizes::Taken) {
    CollectOptions options;
    options.patterns = patternText;
    options.depth = depth;
    options.sizes = sizes;
    return CollectFiles(root, options, files, hooks);
}

// One folder's matching files, appended to a list without repeats. Each path is offered once per
// pattern it matches, but a path is listed once, at its first pattern's place: pattern by pattern,
// names in the order given. Paths of two folders never repeat each other, so comparing the names
// of one folder, byte for byte, is comparing the paths. The matcher keeps its memory between
// folders.
class FolderMatches {
public:
    explicit FolderMatches(const TextList& patterns) : patterns_(patterns) {}

    struct Candidate {
        std::string_view name;
        std::int64_t size = 0;
        bool regular = false; // the listing said it is a regular file
    };
    // True when the name matches one of the patterns.
    bool Matches(std::string_view name) const;
    // Appends the folder `folderPath` (when one of `candidates` matches), with `stamp`, what it
    // was when listed, and its matching files. `candidates` are the folder's file names in
    // listing order, each matching a pattern. Returns the number of files appended.
    std::size_t Append(FileList& files, std::string_view folderPath,
                       const std::vector<Candidate>& candidates,
                       const platform::FolderStamp& stamp = {});

private:
    // True when no candidate before with the same name was appended (and marks it appended).
    bool FirstTime(std::size_t candidate);

    const TextList& patterns_;
    std::vector<std::uint32_t> slots_; // names of this folder seen so far: candidate index + 1
    const std::vector<Candidate>* candidates_ = nullptr;
};

} // namespace sorvane
