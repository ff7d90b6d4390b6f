#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Limits on the files a search collects beyond their names' patterns: folders and files to leave
// out by name, a size range and a range of times of last change. With none set, a search collects
// what it always did and takes no file's status for them.

#include "engine/TextHelpers.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// A time of last change (st_mtim), to the nanosecond.
using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct FileFilters {
    // Names to leave out, as typed: wildcard patterns (Wildcard.h) at ASCII or full-width commas,
    // blanks around each ignored: ".git, node_modules，*.bak". A folder whose name matches is not
    // entered (nor reached through a link), a file whose name matches is not collected; the
    // searched folder itself is always searched.
    std::string exclude{};
    std::optional<std::int64_t> minSize{};   // bytes, at least
    std::optional<std::int64_t> maxSize{};   // bytes, at most
    std::optional<FileTime> changedFrom{};   // changed at or after
    std::optional<FileTime> changedBefore{}; // changed before

    // A size or time bound is set: each matching file's status must be taken.
    bool bySizeOrTime() const { return minSize || maxSize || changedFrom || changedBefore; }
    // Some filter can leave a file out (an exclude text of blanks and commas names nothing).
    bool any() const;
};

// The names of an exclude text, cleaned: split at ASCII and full-width commas, blanks (bytes up to
// 0x20 and the full-width space U+3000) cut from both ends of each, empty ones dropped.
//   " .git , node_modules，"  -> ".git", "node_modules"        " , ，" -> nothing
TextList SplitExcludeList(std::string_view text);

// True when a file of `size` bytes last changed at `changed` is within every bound of `filters`.
bool WithinBounds(const FileFilters& filters, std::int64_t size, FileTime changed);

} // namespace sorvane
