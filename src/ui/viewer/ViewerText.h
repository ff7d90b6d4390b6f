#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's document: a view over the file's bytes, not a copy of them. The loader hands over a
// sparse index, one entry per block of lines (about 64 KiB of the file), with the characters and
// the keyword occurrences each block holds; the lines of a block are read from the file (pread)
// and decoded when they are asked for, and a few blocks' lines are kept. Occurrences are counted
// per block and found again, line by line, where they are drawn or looked for. Memory grows with
// the number of blocks (a few dozen bytes each), not with the file.
//
// The file may change while it is shown: a block reads as far as the file still holds it, and
// keeps the number of lines the index gave it (lines no longer there read as empty).
// No Qt: the loader builds the same lines on its own thread.

#include "ui/viewer/LineSplitting.h"
#include "ui/viewer/ViewerMatch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::ui {

// Where the document's bytes come from: an open regular file, read with pread from any thread,
// or bytes held in memory (files whose size says 0, which read differently every time).
class TextSource {
public:
    // Takes `fd` (open for reading), closed with the source.
    explicit TextSource(int fd) : fd_(fd) {}
    explicit TextSource(std::string bytes) : bytes_(std::move(bytes)) {}
    ~TextSource();
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    // Reads up to `size` bytes at `offset` into `out`; fewer where the file ends (or shrank), none
    // on an error.
    std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t size) const;

private:
    int fd_ = -1;
    std::string bytes_;
};

// One block of lines in the index.
struct TextBlock {
    std::uint64_t offset = 0;    // file offset of its first line
    std::uint64_t firstUnit = 0; // characters before it, each line end counted as one
    std::int32_t firstLine = 0;
    std::uint32_t lines = 0;
    std::uint32_t hits = 0;        // keyword occurrences in its lines
    std::int32_t firstHit = -1;    // line (in the block) of its first occurrence, or -1
    std::int32_t firstKeyword = 0; // keyword of that occurrence
};

// One occurrence: `length` units from `start` in line `line`, of keyword `keyword`.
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

// What the loader hands over: the next blocks of the index.
struct TextBatch {
    bool reset = false; // drop all blocks handed over before (the decoding changed)
    TextEncoding encoding = TextEncoding::Utf8;
    bool document = false; // a document's text, whose page lines hold no occurrence
    std::shared_ptr<const TextSource> source;
    std::vector<TextBlock> blocks;
    std::uint64_t end = 0;         // byte offset where the last new block ends
    std::uint64_t longestLine = 0; // bytes of the longest line so far
    std::optional<Occurrence> lastOfLastKeyword;
    bool finished = false; // the pass is over: the count is final
    bool failed = false;   // the file could not be opened or read
};

class ViewerText {
public:
    // An empty document: one empty line.
    ViewerText();

    // The keywords occurrences are found again with, as the loader finds them.
    void SetHighlighter(std::shared_ptr<const KeywordHighlighter> highlighter);
    // Takes the blocks of `batch`.
    void Append(TextBatch& batch);

    TextEncoding encoding() const { return encoding_; }
    int lineCount() const { return lines_; }
    int lineLength(int line) const;
    // Characters of the whole text, each line end counted as one.
    std::uint64_t characterCount() const;
    // Characters before `line`.
    std::uint64_t lineOffset(int line) const;
    // The line holding character `offset` (clamped to the text).
    int lineAtOffset(std::uint64_t offset) const;
    // Bytes of the longest line handed over, for an estimate of the widest line.
    std::uint64_t longestLineBytes() const { return longestBytes_; }

    std::u16string line(int line) const;
    // Decodes `line` into `out`, which has room for lineBytes(line) units; returns the units.
    std::size_t line(int line, char16_t* out) const;
    std::size_t lineBytes(int line) const;
    // The text of the first `bytes` bytes of `line` (its last characters may be cut).
    std::u16string lineStart(int line, std::size_t bytes) const;
    // Lines [first, last] joined by "\n" from column `firstColumn` of the first to `lastColumn`
    // of the last.
    std::u16string text(int firstLine, int firstColumn, int lastLine, int lastColumn) const;

    // Occurrences counted by the loader so far.
    std::uint64_t occurrenceCount() const { return hits_; }
    // Occurrences of `line` in the order they were applied (keyword by keyword, each from the
    // left): painting them in this order leaves each unit in the colour the rule gives it.
    std::vector<Occurrence> lineOccurrences(int line) const;
    // The first occurrence at or after (line, column) in document order, or with `backward` the
    // last one before it; none when no block from there on holds one.
    std::optional<Occurrence> FindOccurrence(int line, int column, bool backward) const;
    const std::optional<Occurrence>& lastOfLastKeyword() const { return lastOfLastKeyword_; }
    const std::vector<TextBlock>& blocks() const { return blocks_; }

private:
    // The lines of one block as read now: where each lies in the file, and where its text begins
    // among the block's characters (each line end counted as one).
    struct BlockLines {
        std::size_t block = 0;
        std::vector<LineSpan> spans;
        std::vector<std::uint32_t> unitStarts;
        std::uint32_t unitEnd = 0;
        int length(std::size_t line) const {
            const std::uint32_t next =
                line + 1 < unitStarts.size() ? unitStarts[line + 1] : unitEnd;
            return static_cast<int>(next - unitStarts[line] - 1);
        }
    };
    struct LineHits {
        int line = -1;
        std::vector<Occurrence> found;
    };

    std::shared_ptr<const TextSource> source_;
    std::shared_ptr<const KeywordHighlighter> highlighter_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    bool document_ = false;
    std::vector<TextBlock> blocks_;
    std::uint64_t end_ = 0; // where the last block ends
    int lines_ = 1;
    std::uint64_t hits_ = 0;
    std::uint64_t longestBytes_ = 0;
    std::optional<Occurrence> lastOfLastKeyword_;
    mutable std::vector<BlockLines> blockCache_; // most recent last
    mutable std::vector<LineHits> hitCache_;

    std::size_t BlockOf(int line) const;
    std::uint64_t BlockEnd(std::size_t block) const;
    const BlockLines* LinesOf(std::size_t block) const;
    // The span of `line`, or none when the document has no block for it.
    std::optional<LineSpan> SpanOf(int line) const;
    std::vector<Occurrence> MatchLine(int line) const;
};

} // namespace sorvane::ui
