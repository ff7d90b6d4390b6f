#pragma once
// Collection of the files whose names match the user's patterns, without repeats.

#include "engine/SearchHooks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane {

// One collected file.
struct FileFullInfo {
    std::string fullPath;     // folder path + "/" + name, true bytes
    std::int64_t fileSize = 0; // bytes, 64-bit
};

// Walks `root` (used as given, never lowercased) to depth `depth` (0 = no limit, 1 = the root
// alone, 2 = one level of sub-folders...), then appends to `files`, folder by folder in walk order,
// pattern by pattern in the order of `patternText` (split at commas, already lowercased), every
// file whose name matches, each path once. Calls hooks.pump() and tests hooks.stopRequested()
// before each entry, reports hooks.collected(count) after each file entry. Returns the number of
// records appended.
std::int64_t CollectFiles(const std::string& root, const std::string& patternText, int depth,
                          std::vector<FileFullInfo>& files, SearchHooks& hooks);

} // namespace sorvane
