#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-string helpers shared by the engine and the windows. Texts are UTF-8 bytes; every rule here
// works byte by byte and knows no locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// An ordered list of texts, appended at the end and read in insertion order.
using TextList = std::vector<std::string>;

// The full-width comma U+FF0C, which SplitList treats as a plain comma.
inline constexpr std::string_view kFullWidthComma = "\xEF\xBC\x8C";

// Replaces every occurrence of `find` (not empty) in `text`, left to right; an inserted
// replacement is never searched again. `capacity` is the greatest length the text may reach and
// is consulted only when the replacement is longer than `find`.
// Returns 0 when every occurrence was replaced, -1 when there was none (text unchanged), -2 when a
// growing replacement would pass the capacity (occurrences before that one stay replaced).
int ReplaceText(std::string& text, std::size_t capacity, std::string_view find,
                std::string_view replacement);

// The `count` bytes of `text` that begin at `start`, clipped to the text.
std::string CopySubText(std::string_view text, std::size_t start, std::size_t count);

// `text` without its CR and LF bytes.
std::string StripLineBreaks(std::string_view text);

// Number of "/" bytes in `text`: the depth rule counts path separators.
int CountSeparators(std::string_view text);

// Appends a copy of `text` unless `list` already holds the same bytes; paths are compared byte for
// byte on this platform. Returns true when appended.
bool AddUniqueText(std::string_view text, TextList& list);

// Turns full-width commas into commas, cuts `text` at each comma and appends every non-empty piece
// in order, blanks kept, repeats kept. Returns the number of pieces appended.
//   "a,,b,"    -> "a", "b"          ""  or ",,"  -> nothing
//   "*.txt, *.jsp" -> "*.txt", " *.jsp"
int SplitList(std::string_view text, TextList& list);

// Adds 0x20 to each byte from 0x41 to 0x5A ('A'..'Z'); every other byte stays.
void LowerAsciiInPlace(std::string& text);
std::string LowerAscii(std::string_view text);

// True when `text` holds nothing but bytes up to 0x20 (blanks and control characters).
bool IsBlank(std::string_view text);

} // namespace sorvane
