// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/FileFilters.h"

namespace sorvane {
namespace {

constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";

// A first byte at or below 0x20 counts as blank, so tabs, line breaks and control bytes are cut,
// not only spaces.
bool StartsBlank(std::string_view text) {
    return (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) ||
           text.starts_with(kFullWidthSpace);
}

bool EndsBlank(std::string_view text) {
    return (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) ||
           text.ends_with(kFullWidthSpace);
}

std::string_view TrimBlanks(std::string_view text) {
    // At the front, the first byte tells which blank matched: the full-width space's first byte
    // drops its whole length, while a byte up to 0x20 drops one.
    while (StartsBlank(text))
        text.remove_prefix(text.front() == kFullWidthSpace.front() ? kFullWidthSpace.size() : 1);
    // At the end, the test runs the other way: a last byte up to 0x20 drops one, and otherwise the
    // match was the full-width space.
    while (EndsBlank(text))
        text.remove_suffix(
            static_cast<unsigned char>(text.back()) <= 0x20 ? 1 : kFullWidthSpace.size());
    return text;
}

} // namespace

bool FileFilters::any() const {
    // The exclude text is split on each call, so a text of only blanks and commas counts as no
    // filter.
    return bySizeOrTime() || !SplitExcludeList(exclude).empty();
}

TextList SplitExcludeList(std::string_view text) {
    TextList pieces;
    SplitList(text, pieces);
    TextList names;
    for (const std::string& piece : pieces) {
        const std::string_view name = TrimBlanks(piece);
        if (!name.empty())
            names.emplace_back(name);
    }
    return names;
}

bool WithinBounds(const FileFilters& filters, std::int64_t size, FileTime changed) {
    // Sizes are bounded inclusively at both ends, times from changedFrom inclusive to
    // changedBefore exclusive, and unset bounds pass. With minSize and maxSize both 10, only
    // 10-byte files pass.
    return (!filters.minSize || size >= *filters.minSize) &&
           (!filters.maxSize || size <= *filters.maxSize) &&
           (!filters.changedFrom || changed >= *filters.changedFrom) &&
           (!filters.changedBefore || changed < *filters.changedBefore);
}

} // namespace sorvane
