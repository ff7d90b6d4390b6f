// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer/ViewerText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace sorvane::ui {
namespace {

// Blocks whose lines are kept, and lines whose occurrences are kept: what is on screen and about.
constexpr std::size_t kCachedBlocks = 64;
// Both limits count entries: once one is reached, LinesOf and lineOccurrences drop the oldest
// entry before adding a new one.
constexpr std::size_t kCachedLineHits = 256;

} // namespace

// Only a file-backed source holds a descriptor; one holding bytes in memory keeps fd_ at -1 and
// has nothing to close.
TextSource::~TextSource() {
    if (fd_ >= 0)
        ::close(fd_);
}

// From memory, a read at or past the end gives 0 and a read near the end is cut short: with 10
// bytes held, offset 7 and size 8 copy 3. From a file, pread repeats until `size` bytes arrive. It
// retries on EINTR and stops at end of file or on another error, so it returns whatever was read
// before.
std::size_t TextSource::ReadAt(std::uint64_t offset, char* out, std::size_t size) const {
    if (fd_ < 0) {
        if (offset >= bytes_.size())
            return 0;
        const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
        std::memcpy(out, bytes_.data() + offset, n);
        return n;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

ViewerText::ViewerText() = default;

// Cached occurrences were found with the old keywords, so they are dropped.
void ViewerText::SetHighlighter(std::shared_ptr<const KeywordHighlighter> highlighter) {
    highlighter_ = std::move(highlighter);
    hitCache_.clear();
}

// A reset starts the index over, clearing the hit count, the last keyword's occurrence, the
// longest line and the end. The line count becomes the last block's first line plus its lines:
// 1000 and 24 give 1024.
void ViewerText::Append(TextBatch& batch) {
    if (batch.reset) {
        blocks_.clear();
        hits_ = 0;
        lastOfLastKeyword_.reset();
        longestBytes_ = 0;
        end_ = 0;
    }
    // Blocks handed over before keep their lines: only a new start or the placeholder line
    // makes what was read of them stale.
    if (batch.reset || blocks_.empty()) {
        blockCache_.clear();
        hitCache_.clear();
    }
    // A batch without a source keeps the one already held.
    if (batch.source)
        source_ = batch.source;
    encoding_ = batch.encoding;
    document_ = batch.document;
    for (const TextBlock& block : batch.blocks) {
        hits_ += block.hits;
        blocks_.push_back(block);
    }
    // end_ moves only when blocks came, so a batch without blocks leaves the last block's end.
    if (!batch.blocks.empty())
        end_ = batch.end;
    longestBytes_ = std::max(longestBytes_, batch.longestLine);
    if (batch.lastOfLastKeyword)
        lastOfLastKeyword_ = batch.lastOfLastKeyword;
    // Until the first block comes, the document is one empty line.
    lines_ = blocks_.empty() ? 1
                             : static_cast<int>(blocks_.back().firstLine +
                                                static_cast<std::int64_t>(blocks_.back().lines));
}

std::size_t ViewerText::BlockOf(int line) const {
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), line,
                         [](int l, const TextBlock& block) { return l < block.firstLine; });
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - blocks_.begin() - 1, 0));
}

// A block ends where the next one begins; the last one ends at end_.
std::uint64_t ViewerText::BlockEnd(std::size_t block) const {
    return block + 1 < blocks_.size() ? blocks_[block + 1].offset : end_;
}

// A cache hit is rotated to the back as most recent. A miss reads the block's bytes and cuts
// exactly entry.lines lines, decoding each one to measure its UTF-16 length. Each line's start
// counts one unit per line end, so lines of 3 and 0 units give starts 0 and 4 and unitEnd 5. The
// returned pointer lies in blockCache_ and may move or vanish on the next call. The result is null
// for a block out of range or when there is no source.
const ViewerText::BlockLines* ViewerText::LinesOf(std::size_t block) const {
    if (block >= blocks_.size() || !source_)
        return nullptr;
    for (std::size_t i = 0; i < blockCache_.size(); ++i)
        if (blockCache_[i].block == block) {
            std::rotate(blockCache_.begin() + static_cast<std::ptrdiff_t>(i),
                        blockCache_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        blockCache_.end());
            return &blockCache_.back();
        }
    const TextBlock& entry = blocks_[block];
    const std::uint64_t begin = entry.offset;
    const auto size = static_cast<std::size_t>(BlockEnd(block) - begin);
    std::string bytes(size, '\0');
    bytes.resize(source_->ReadAt(begin, bytes.data(), size));

    BlockLines lines;
    lines.block = block;
    lines.spans.reserve(entry.lines);
    lines.unitStarts.reserve(entry.lines);
    std::u16string text;
    LineSpan span;
    std::uint64_t from = begin;
    // The lines the file holds now, as many as the index counted: a file that shrank reads as
    // empty lines, one that changed gives no more lines than the index has room for.
    while (lines.spans.size() < entry.lines) {
        // A line CutLine cannot find, for example because the file ended early, becomes an empty
        // span at `from`. Every later line of the block then stays at that offset too.
        if (CutLine(bytes, begin, from, encoding_, true, span) != LineCut::Line)
            span = {from, from, from};
        lines.spans.push_back(span);
        DecodeLine(
            std::string_view(bytes).substr(static_cast<std::size_t>(span.begin - begin),
                                           static_cast<std::size_t>(span.contentEnd - span.begin)),
            encoding_, text);
        lines.unitStarts.push_back(lines.unitEnd);
        lines.unitEnd += static_cast<std::uint32_t>(text.size()) + 1;
        from = span.next;
    }
    // A full cache drops its front, the least recently used block.
    if (blockCache_.size() >= kCachedBlocks)
        blockCache_.erase(blockCache_.begin());
    blockCache_.push_back(std::move(lines));
    return &blockCache_.back();
}

std::optional<LineSpan> ViewerText::SpanOf(int line) const {
    if (blocks_.empty() || line < 0 || line >= lines_)
        return std::nullopt;
    const std::size_t block = BlockOf(line);
    const BlockLines* lines = LinesOf(block);
    if (!lines)
        return std::nullopt;
    return lines->spans[static_cast<std::size_t>(line - blocks_[block].firstLine)];
}

// Lines outside the document, or in a block that could not be read, have length 0.
int ViewerText::lineLength(int line) const {
    if (blocks_.empty() || line < 0 || line >= lines_)
        return 0;
    const std::size_t block = BlockOf(line);
    const BlockLines* lines = LinesOf(block);
    return lines ? lines->length(static_cast<std::size_t>(line - blocks_[block].firstLine)) : 0;
}

// The count is the last line's offset plus its length, with no line end after the last line.
// Before any block it is 0, although lineCount is 1.
std::uint64_t ViewerText::characterCount() const {
    if (blocks_.empty())
        return 0;
    return lineOffset(lines_ - 1) + static_cast<std::uint64_t>(lineLength(lines_ - 1));
}

std::uint64_t ViewerText::lineOffset(int line) const {
    if (blocks_.empty() || line <= 0)
        return 0;
    line = std::min(line, lines_ - 1);
    const std::size_t block = BlockOf(line);
    const BlockLines* lines = LinesOf(block);
    const std::uint64_t first = blocks_[block].firstUnit;
    return lines ? first +
                       lines->unitStarts[static_cast<std::size_t>(line - blocks_[block].firstLine)]
                 : first;
}

int ViewerText::lineAtOffset(std::uint64_t offset) const {
    if (blocks_.empty())
        return 0;
    const auto after = std::upper_bound(
        blocks_.begin(), blocks_.end(), offset,
        [](std::uint64_t o, const TextBlock& block) { return o < block.firstUnit; });
    const std::size_t block =
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - blocks_.begin() - 1, 0));
    const BlockLines* lines = LinesOf(block);
    const int first = blocks_[block].firstLine;
    if (!lines || offset < blocks_[block].firstUnit)
        return first;
    const std::uint64_t inBlock = offset - blocks_[block].firstUnit;
    const auto next = std::upper_bound(lines->unitStarts.begin(), lines->unitStarts.end(),
                                       std::min<std::uint64_t>(inBlock, UINT32_MAX));
    return first +
           static_cast<int>(std::max<std::ptrdiff_t>(next - lines->unitStarts.begin() - 1, 0));
}

// These are content bytes only, without the line end.
std::size_t ViewerText::lineBytes(int line) const {
    const std::optional<LineSpan> span = SpanOf(line);
    return span ? static_cast<std::size_t>(span->contentEnd - span->begin) : 0;
}

// An empty or unknown line returns 0 without reading. Otherwise the content bytes are read again
// from the source and decoded into `out`.
std::size_t ViewerText::line(int line, char16_t* out) const {
    const std::optional<LineSpan> span = SpanOf(line);
    if (!span || span->contentEnd == span->begin)
        return 0;
    std::string bytes(static_cast<std::size_t>(span->contentEnd - span->begin), '\0');
    bytes.resize(source_->ReadAt(span->begin, bytes.data(), bytes.size()));
    return DecodeLine(bytes, encoding_, out);
}

// At most `size` bytes are read, so a character whose bytes straddle that limit is cut.
std::u16string ViewerText::lineStart(int line, std::size_t size) const {
    std::u16string out;
    const std::optional<LineSpan> span = SpanOf(line);
    if (!span)
        return out;
    std::string bytes(std::min<std::size_t>(size, span->contentEnd - span->begin), '\0');
    bytes.resize(source_->ReadAt(span->begin, bytes.data(), bytes.size()));
    DecodeLine(bytes, encoding_, out);
    return out;
}

// The buffer is sized to lineBytes, as the pointer overload requires, then shrunk to the units
// decoded.
std::u16string ViewerText::line(int line) const {
    std::u16string out(lineBytes(line), u'\0');
    out.resize(this->line(line, out.data()));
    return out;
}

// Each line is read whole and then sliced by UTF-16 columns; columns past a line's end are cut to
// that end. Lines "abc" and "de" with (0, 1, 1, 1) give "bc\nd". The newline is added even where a
// line's slice is empty.
std::u16string ViewerText::text(int firstLine, int firstColumn, int lastLine,
                                int lastColumn) const {
    std::u16string out;
    for (int l = firstLine; l <= lastLine; ++l) {
        const std::u16string whole = line(l);
        const auto from = static_cast<std::size_t>(l == firstLine ? firstColumn : 0);
        const std::size_t to = l == lastLine ? static_cast<std::size_t>(lastColumn) : whole.size();
        if (from < to && from < whole.size())
            out.append(whole, from, std::min(to, whole.size()) - from);
        if (l != lastLine)
            out += u'\n';
    }
    return out;
}

// Without a highlighter no line has occurrences, and in a document no page line does. The
// highlights become occurrences in the order the highlighter gave them.
std::vector<Occurrence> ViewerText::MatchLine(int line) const {
    std::vector<Occurrence> found;
    if (!highlighter_)
        return found;
    const std::u16string text = this->line(line);
    if (document_ && IsPageLine(text))
        return found;
    MatchOutcome outcome;
    highlighter_->Match({std::u16string_view(text)}, line, outcome);
    found.reserve(outcome.highlights.size());
    for (const Highlight& h : outcome.highlights)
        found.push_back({h.line, h.start, h.length, h.keyword});
    return found;
}

// Lines in a block the loader found no hits in are not matched at all. Other lines are looked up
// in the cache by a linear search; on a miss the line is matched and stored, and the oldest entry
// is dropped when the cache is full.
std::vector<Occurrence> ViewerText::lineOccurrences(int line) const {
    if (blocks_.empty() || line < 0 || line >= lines_)
        return {};
    const TextBlock& block = blocks_[BlockOf(line)];
    if (block.hits == 0)
        return {};
    for (const LineHits& cached : hitCache_)
        if (cached.line == line)
            return cached.found;
    if (hitCache_.size() >= kCachedLineHits)
        hitCache_.erase(hitCache_.begin());
    hitCache_.push_back({line, MatchLine(line)});
    return hitCache_.back().found;
}

std::optional<Occurrence> ViewerText::FindOccurrence(int line, int column, bool backward) const {
    if (blocks_.empty() || hits_ == 0)
        return std::nullopt;
    // The start line is clamped into the document.
    line = std::clamp(line, 0, lines_ - 1);
    const Occurrence probe{line, column, 0, -1};
    std::size_t block = BlockOf(line);
    for (;;) {
        const TextBlock& entry = blocks_[block];
        if (entry.hits > 0) {
            const int first = entry.firstLine;
            const int last = first + static_cast<int>(entry.lines) - 1;
            if (!backward) {
                // Only the starting block begins at `line`; later blocks start after it, so max
                // picks their first line. Each line's occurrences are sorted, since they come
                // keyword by keyword.
                for (int l = std::max(first, line); l <= last; ++l) {
                    std::vector<Occurrence> found = lineOccurrences(l);
                    std::sort(found.begin(), found.end(), DocumentOrder);
                    for (const Occurrence& o : found)
                        if (!DocumentOrder(o, probe))
                            return o;
                }
            } else {
                for (int l = std::min(last, line); l >= first; --l) {
                    std::vector<Occurrence> found = lineOccurrences(l);
                    std::sort(found.begin(), found.end(), DocumentOrder);
                    for (auto o = found.rbegin(); o != found.rend(); ++o)
                        if (DocumentOrder(*o, probe))
                            return *o;
                }
            }
        }
        // The walk stops at either end of the index, with no wrap-around.
        if (!backward && block + 1 >= blocks_.size())
            return std::nullopt;
        if (backward && block == 0)
            return std::nullopt;
        block = backward ? block - 1 : block + 1;
    }
}

} // namespace sorvane::ui
