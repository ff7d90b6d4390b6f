#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's document: the file's bytes, where each line lies in them, and where the keywords
// are highlighted. Nothing of the text is kept decoded; a line is decoded when it is asked for.
// No Qt: the loader builds the same lines on its own thread.

#include "engine/TextEncoding.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::ui {

// How the bytes become text (the engine's decoding). Utf8 decodes each invalid byte as U+FFFD.
using sorvane::TextEncoding;
using sorvane::UnitSize;

// The bytes of one file, filled by the loader from the front and never moved: the window reads
// the part the loader has handed over while the loader writes after it.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
};

// Where a line's text lies in the bytes, and how many units its line end takes (0 to 2).
// Packed into 8 bytes a line: a file of 20 million lines costs 160 MB of index.
struct LineStart {
    static constexpr int kBreakShift = 62;
    static std::uint64_t Pack(std::uint64_t offset, unsigned breakUnits) {
        return offset | (std::uint64_t{breakUnits} << kBreakShift);
    }
    static std::uint64_t Offset(std::uint64_t packed) {
        return packed & ((std::uint64_t{1} << kBreakShift) - 1);
    }
    static unsigned BreakUnits(std::uint64_t packed) {
        return static_cast<unsigned>(packed >> kBreakShift);
    }
};

// Decodes one line's bytes (its text without the line end). Narrow text shows a zero byte as "?";
// in either kind U+2029, U+FDD0 and U+FDD1 show as U+FFFD, so no character of a line reads as a
// paragraph break to assistive tools or the clipboard's receivers.
void DecodeLine(std::string_view bytes, TextEncoding encoding, std::u16string& out);
// The same into `out`, which has room for bytes.size() units; returns the number written.
std::size_t DecodeLine(std::string_view bytes, TextEncoding encoding, char16_t* out);

// One highlighted occurrence: `length` units from `start` in line `line`, of keyword `keyword`.
struct Occurrence {
    std::int32_t line = 0;
    std::int32_t start = 0;
    std::int32_t length = 0;
    std::int32_t keyword = 0;

    bool operator==(const Occurrence&) const = default;
};

// In document order: by line, then start, then keyword position.
inline bool DocumentOrder(const Occurrence& a, const Occurrence& b) {
    if (a.line != b.line)
        return a.line < b.line;
    if (a.start != b.start)
        return a.start < b.start;
    return a.keyword < b.keyword;
}

// What the loader hands over: the next lines of the document and their occurrences.
struct TextBatch {
    bool reset = false; // drop all lines and occurrences handed over before (the decoding changed)
    TextEncoding encoding = TextEncoding::Utf8;
    std::vector<std::uint64_t> lineStarts;  // packed LineStart of each new line
    std::vector<std::uint32_t> lineLengths; // units of each new line
    std::uint64_t tailEnd = 0;              // byte offset after the last new line's end
    std::vector<Occurrence> occurrences;    // in document order
    std::optional<Occurrence> lastOfLastKeyword;
    bool finished = false; // the pass is over: the count is final
    bool failed = false;   // the file could not be opened or read
};

class ViewerText {
public:
    // An empty document: one empty line.
    ViewerText();

    void SetBytes(std::shared_ptr<const FileBytes> bytes) { bytes_ = std::move(bytes); }
    // Takes the lines and occurrences of `batch` (moved from).
    void Append(TextBatch& batch);

    TextEncoding encoding() const { return encoding_; }
    int lineCount() const { return static_cast<int>(starts_.size()); }
    int lineLength(int line) const;
    // Characters of the whole text, each line end counted as one.
    int characterCount() const;
    // Offset of the first character of `line` in the whole text.
    int lineOffset(int line) const {
        return static_cast<int>(offsets_[static_cast<std::size_t>(line)]);
    }
    // The line holding text offset `offset` (clamped to the text).
    int lineAtOffset(int offset) const;
    // Bytes of the longest line handed over, for an estimate of the widest line.
    std::uint64_t longestLineBytes() const { return longestBytes_; }

    std::u16string line(int line) const;
    // Decodes `line` into `out`, which has room for lineBytes(line) units; returns the units.
    std::size_t line(int line, char16_t* out) const;
    std::size_t lineBytes(int line) const;
    // Lines [first, last] joined by "\n" from column `firstColumn` of the first to `lastColumn`
    // of the last.
    std::u16string text(int firstLine, int firstColumn, int lastLine, int lastColumn) const;

    const std::deque<Occurrence>& occurrences() const { return occurrences_; }
    // Occurrences of `line` in the order they were applied (keyword by keyword, each from the
    // left): painting them in this order leaves each unit in the colour the rule gives it.
    std::vector<Occurrence> lineOccurrences(int line) const;
    // Index into occurrences() of the first occurrence at or after (line, column).
    std::size_t firstOccurrenceFrom(int line, int column) const;
    const std::optional<Occurrence>& lastOfLastKeyword() const { return lastOfLastKeyword_; }

private:
    std::shared_ptr<const FileBytes> bytes_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    // Deques, not vectors: a file of millions of lines grows them without copying what is there
    // (a copy of 160 MB of index would hold the window for a tenth of a second).
    std::deque<std::uint64_t> starts_;
    std::deque<std::uint32_t> offsets_; // a line's length is the gap to the next, less its end
    std::uint32_t lastLength_ = 0;
    std::uint64_t tailEnd_ = 0;
    std::uint64_t longestBytes_ = 0;
    std::deque<Occurrence> occurrences_;
    std::optional<Occurrence> lastOfLastKeyword_;
    bool placeholder_ = true; // the one empty line of a document nothing was handed to yet

    std::uint64_t contentEnd(int line) const;
};

} // namespace sorvane::ui
