// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer/TextView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace sorvane::ui {
namespace {

// Pixels between the viewport's left edge and the text; UpdateScrollBars adds it twice to the
// widest line, once for each side.
constexpr int kMargin = 2;        // blank left of the text
// TextAreaWidth takes these pixels off the viewport, and StripRect puts them at the right edge.
constexpr int kStripWidth = 8;    // the occurrence strip at the right edge
// Each QTextLayout covers at most this many UTF-16 units, or one more when a surrogate pair would
// be split. Positions past the first stretch are taken from the summed widths of the stretches
// before it.
constexpr int kChunkUnits = 2048; // a long line is laid out in stretches of this many units
// The most UTF-16 units that LineText keeps decoded at once. When the next line would pass this
// limit, the whole cache is dropped.
constexpr std::size_t kCachedUnits = std::size_t{4} << 20;
// In paintEvent, only lines longer than this many bytes may be decoded in part.
constexpr std::size_t kLongLineBytes = std::size_t{1} << 20;
// A text of more characters than this is offered to assistive tools a stretch at a time.
constexpr std::uint64_t kWholeTextUnits = 0x7FFFFFF0;
// For a text past kWholeTextUnits, this is how many units CharacterCount offers, counted from the
// start of accessFirstLine_.
constexpr std::uint64_t kStretchUnits = std::uint64_t{64} << 20;

// Chunks, NextChar and PreviousChar use this with IsLow to keep a surrogate pair together.
bool IsHigh(QChar c) {
    return c.isHighSurrogate();
}
bool IsLow(QChar c) {
    return c.isLowSurrogate();
}

} // namespace

// The view is a scroll area with no text of its own. It draws rows of a ViewerText on demand and
// scrolls in whole lines.
TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport with the Base colour itself.
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The caret toggles at half the platform's flash period, and never more often than every 100
    // ms. For example, a 1000 ms flash time toggles it every 500 ms.
    caretTimer_.setInterval(std::max(QApplication::cursorFlashTime() / 2, 100));
    connect(&caretTimer_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        viewport()->update();
    });
}

TextView::~TextView() = default;

// Every pixel measure depends on the font, so the measured chunk widths and the widest line are
// dropped and the scroll ranges are worked out again.
void TextView::SetTextFont(const QFont& font) {
    font_ = font;
    QAbstractScrollArea::setFont(font);
    // The line pitch fits both the Latin font and the Chinese one that stands in for it.
    QTextLayout sample(QStringLiteral("Ag\u4E2D\u6587"), font_);
    sample.beginLayout();
    QTextLine line = sample.createLine();
    sample.endLayout();
    // The line height is kept at 1 or more, because VisibleLines divides by it.
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(line.height())));
    ascent_ = line.ascent();
    // Until a chunk has been laid out, its width is estimated as its units times this average
    // width. The 1 floor keeps the divisions in paintEvent finite.
    charWidth_ = std::max<qreal>(1, QFontMetricsF(font_).averageCharWidth());
    lineCache_.clear();
    cachedUnits_ = 0;
    chunkWidths_.clear();
    widest_ = 0;
    UpdateScrollBars();
    viewport()->update();
}

// Begins a new text: an empty ViewerText with the given highlighter, the caret at the start, and
// the view scrolled to the top. loading_ stays true until a finished batch arrives, and while it
// does, strip updates are throttled.
void TextView::Reset(std::shared_ptr<const KeywordHighlighter> highlighter) {
    text_ = ViewerText();
    text_.SetHighlighter(std::move(highlighter));
    caret_ = anchor_ = {};
    accessFirstLine_ = 0;
    preferredX_ = -1;
    userActed_ = false;
    dragging_ = false;
    lineCache_.clear();
    cachedUnits_ = 0;
    chunkWidths_.clear();
    widest_ = 0;
    stripDirty_ = true;
    loading_ = true;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
}

void TextView::Append(TextBatch& batch) {
    // The last line shown may have been the empty line of a document still waiting for text;
    // lines of blocks handed over before stay as they were.
    if (batch.reset || text_.blocks().empty()) {
        lineCache_.clear();
        cachedUnits_ = 0;
    }
    // The blocks come again from the first, so the measured widths are stale. The anchor joins the
    // clamped caret, which drops any selection.
    if (batch.reset) {
        chunkWidths_.clear();
        caret_ = anchor_ = Clamp(caret_);
    }
    // The whole viewport is repainted only when the lines held so far do not yet fill the visible
    // rows plus one. For example, at scroll 0 with 40 visible lines and 30 lines held, 30 <= 41
    // and the batch is drawn. With 5000 lines held, only the strip is repainted.
    const bool repaint =
        batch.reset || text_.lineCount() <= verticalScrollBar()->value() + VisibleLines() + 1;
    text_.Append(batch);
    if (batch.finished)
        loading_ = false;
    caret_ = Clamp(caret_);
    anchor_ = Clamp(anchor_);
    stripDirty_ = true;
    UpdateScrollBars();
    // When the pass ends, everything is drawn once more, including the throttled strip.
    if (repaint || !loading_)
        viewport()->update();
    else
        viewport()->update(StripRect());
}

// Colours are indexed by keyword. Layout and the strip leave uncoloured any keyword past the end
// of this list.
void TextView::SetKeywordColors(std::vector<QColor> colors) {
    colors_ = std::move(colors);
    viewport()->update();
}

// The line's buffer is sized by its byte count, and the code relies on that as an upper bound on
// its UTF-16 units. It is then truncated to the units that line() wrote, and squeeze returns the
// rest. For example, with 4,000,000 units cached and a new line of 200,000, the total passes
// 4,194,304, so the cache is emptied and then holds only that line.
QString TextView::LineText(int line) const {
    const auto found = lineCache_.find(line);
    if (found != lineCache_.end())
        return found->second;
    QString text(static_cast<qsizetype>(text_.lineBytes(line)), Qt::Uninitialized);
    text.truncate(
        static_cast<qsizetype>(text_.line(line, reinterpret_cast<char16_t*>(text.data()))));
    text.squeeze();
    if (cachedUnits_ + static_cast<std::size_t>(text.size()) > kCachedUnits) {
        lineCache_.clear();
        cachedUnits_ = 0;
    }
    cachedUnits_ += static_cast<std::size_t>(text.size());
    lineCache_.emplace(line, text);
    return text;
}

// Decodes only the first `bytes` bytes of the line. The result is not cached, since paintEvent
// asks for a different length as the view scrolls.
QString TextView::LineStartText(int line, std::size_t bytes) const {
    std::u16string units = text_.lineStart(line, bytes);
    return QString(reinterpret_cast<const QChar*>(units.data()),
                   static_cast<qsizetype>(units.size()));
}

int TextView::TextAreaWidth() const {
    return std::max(0, viewport()->width() - kStripWidth);
}

// The whole rows that fit, never fewer than one. A partly shown last row is not counted.
int TextView::VisibleLines() const {
    return std::max(1, viewport()->height() / lineHeight_);
}

QRect TextView::StripRect() const {
    return QRect(viewport()->width() - kStripWidth, 0, kStripWidth, viewport()->height());
}

// lineOccurrences is consumed one keyword at a time, and each run of equal keywords is one round.
// Within a round, the index r only moves forward, so the occurrences must come in ascending start
// order. For example, runs {0,10,k0} and an occurrence of k1 at 3 with length 2 give {0,3,k0},
// {3,2,k1}, {5,5,k0}.
std::vector<TextView::Run> TextView::LineRuns(int line) const {
    // The highlights as the rule applied them, keyword by keyword: each later one lies inside one
    // stretch of a single colour and takes it over.
    std::vector<Run> runs;
    const std::vector<Occurrence> found = text_.lineOccurrences(line);
    std::size_t i = 0;
    while (i < found.size()) {
        const int keyword = found[i].keyword;
        std::vector<Run> merged;
        std::size_t r = 0;
        for (; i < found.size() && found[i].keyword == keyword; ++i) {
            const Occurrence& o = found[i];
            const int end = o.start + o.length;
            // Runs that end before the occurrence are copied unchanged.
            for (; r < runs.size() && runs[r].start + runs[r].length <= o.start; ++r)
                merged.push_back(runs[r]);
            // A run the occurrence lies in is split around it.
            while (r < runs.size() && runs[r].start < end) {
                const Run old = runs[r];
                if (old.start < o.start)
                    merged.push_back({old.start, o.start - old.start, old.keyword});
                // The tail past the occurrence stays at index r for the round's next occurrences.
                // No later run can start before it, so the loop stops.
                if (old.start + old.length > end) {
                    runs[r] = {end, old.start + old.length - end, old.keyword};
                    break;
                }
                // A run that lies wholly inside the occurrence is dropped, because the occurrence
                // paints over it.
                ++r;
            }
            merged.push_back({o.start, o.length, keyword});
        }
        // Runs after the round's last occurrence are kept.
        merged.insert(merged.end(), runs.begin() + static_cast<std::ptrdiff_t>(r), runs.end());
        runs = std::move(merged);
    }
    return runs;
}

// There is always at least one chunk, even for an empty line. For example, 5000 units give
// [0,2048), [2048,4096) and [4096,5000), unless unit 2048 is the low half of a pair, in which case
// the first chunk ends at 2049. Each chunk's x is the sum of the widths before it, measured or
// estimated.
std::vector<TextView::Chunk> TextView::Chunks(int line, const QString& text) const {
    std::vector<Chunk> chunks;
    const int size = static_cast<int>(text.size());
    int begin = 0;
    qreal x = 0;
    do {
        int end = std::min(size, begin + kChunkUnits);
        if (end < size && IsLow(text[end]) && IsHigh(text[end - 1]))
            ++end; // a surrogate pair stays in one stretch
        Chunk chunk{begin, end, x};
        x += ChunkWidth(line, chunk, static_cast<int>(chunks.size()));
        chunks.push_back(chunk);
        begin = end;
    } while (begin < size);
    return chunks;
}

// A negative entry means the chunk has not been measured yet, so the estimate is used.
qreal TextView::ChunkWidth(int line, const Chunk& chunk, int index) const {
    const auto found = chunkWidths_.find(line);
    if (found != chunkWidths_.end() && static_cast<std::size_t>(index) < found->second.size() &&
        found->second[static_cast<std::size_t>(index)] >= 0)
        return found->second[static_cast<std::size_t>(index)];
    return (chunk.end - chunk.begin) * charWidth_;
}

// Only lines of several chunks are recorded, because a single chunk always starts at x 0 and no
// position depends on its width. The map is emptied whole once it holds more than 64 lines.
void TextView::NoteWidth(int line, int index, int chunkCount, qreal width) const {
    if (chunkCount > 1) {
        if (chunkWidths_.size() > 64)
            chunkWidths_.clear();
        std::vector<qreal>& widths = chunkWidths_[line];
        // Resizing keeps the widths already noted and marks new slots with -1.
        widths.resize(static_cast<std::size_t>(chunkCount), -1);
        widths[static_cast<std::size_t>(index)] = width;
    }
}

// Lays out one chunk as a single unwrapped line at (0,0). The keyword backgrounds from LineRuns
// are clipped to the chunk and shifted to positions relative to the chunk.
std::unique_ptr<QTextLayout> TextView::Layout(int line, const QString& text,
                                              const Chunk& chunk) const {
    auto layout =
        std::make_unique<QTextLayout>(text.mid(chunk.begin, chunk.end - chunk.begin), font_);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const Run& run : LineRuns(line)) {
        const int from = std::max(run.start, chunk.begin);
        const int to = std::min(run.start + run.length, chunk.end);
        if (from >= to || static_cast<std::size_t>(run.keyword) >= colors_.size())
            continue;
        QTextLayout::FormatRange range;
        range.start = from - chunk.begin;
        range.length = to - from;
        range.format.setBackground(colors_[static_cast<std::size_t>(run.keyword)]);
        formats.append(range);
    }
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine textLine = layout->createLine();
    textLine.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

void TextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    const int first = verticalScrollBar()->value();
    // One extra row is drawn for the partly shown row at the bottom.
    const int last = std::min(text_.lineCount(), first + VisibleLines() + 1);
    const qreal left = kMargin - horizontalScrollBar()->value();
    const int areaWidth = TextAreaWidth();
    const TextPosition selStart = std::min(anchor_, caret_);
    const TextPosition selEnd = std::max(anchor_, caret_);
    painter.setClipRect(QRect(0, 0, areaWidth, viewport()->height()));
    qreal widest = widest_;
    // Of a line of megabytes only the start is read while the view shows its start: no
    // character takes more than four bytes or less than a quarter of the average width.
    const qreal needX = horizontalScrollBar()->value() + areaWidth;
    // For example, with the view unscrolled, an 800 px area and an 8 px average width, 800/2 +
    // 4096 = 4496 units are needed, and at most 17,984 bytes are read.
    const auto startUnits = static_cast<std::size_t>(needX / (charWidth_ / 4)) + 2 * kChunkUnits;
    for (int line = first; line < last; ++line) {
        const std::size_t bytes = text_.lineBytes(line);
        // A line read in part notes no widths, does not widen the scroll range and shows no caret,
        // since its measures cover only its start.
        const bool partial = bytes > kLongLineBytes && 4 * startUnits < bytes;
        const QString text = partial ? LineStartText(line, 4 * startUnits) : LineText(line);
        const std::vector<Chunk> chunks = Chunks(line, text);
        const qreal y = (line - first) * lineHeight_;
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            const Chunk& chunk = chunks[c];
            const qreal x = left + chunk.x;
            if (x > areaWidth)
                break;
            // Chunks wholly left of the view are skipped without a layout, but never the last
            // chunk, whose width gives the line's true end.
            if (x + ChunkWidth(line, chunk, static_cast<int>(c)) < 0 && chunks.size() > 1 &&
                c + 1 < chunks.size())
                continue;
            const std::unique_ptr<QTextLayout> layout = Layout(line, text, chunk);
            const QTextLine textLine = layout->lineAt(0);
            const qreal width = textLine.naturalTextWidth();
            if (!partial)
                NoteWidth(line, static_cast<int>(c), static_cast<int>(chunks.size()), width);
            // The end of the last chunk is the measured width of the whole line.
            if (c + 1 == chunks.size() && !partial)
                widest = std::max(widest, chunk.x + width);
            QList<QTextLayout::FormatRange> selections;
            // The selection is cut to this chunk. Inner lines of a multi-line selection are
            // covered from 0 to the chunk's end.
            if (hasSelection() && selStart.line <= line && line <= selEnd.line) {
                const int from = std::max(selStart.line == line ? selStart.column : 0, chunk.begin);
                const int to = std::min(selEnd.line == line ? selEnd.column : chunk.end, chunk.end);
                if (from < to) {
                    QTextLayout::FormatRange range;
                    range.start = from - chunk.begin;
                    range.length = to - from;
                    range.format.setBackground(palette().brush(QPalette::Highlight));
                    range.format.setForeground(palette().brush(QPalette::HighlightedText));
                    selections.append(range);
                }
            }
            // Each layout's baseline is moved onto the row's baseline from SetTextFont, so chunks
            // in a fallback font line up.
            const QPointF at(x, y + ascent_ - textLine.ascent());
            layout->draw(&painter, at, selections);
            // A caret at a chunk's end belongs to the next chunk, except at the end of the line.
            const bool caretHere = caret_.line == line && caret_.column >= chunk.begin &&
                                   !partial &&
                                   (caret_.column < chunk.end ||
                                    (caret_.column == chunk.end && c + 1 == chunks.size()));
            if (caretHere && caretOn_ && hasFocus())
                layout->drawCursor(&painter, at, caret_.column - chunk.begin);
        }
    }
    painter.setClipping(false);

    UpdateStrip();
    const QRect strip = StripRect();
    painter.fillRect(strip, palette().color(QPalette::Window));
    for (std::size_t row = 0; row < stripMarks_.size(); ++row) {
        const int keyword = stripMarks_[row];
        if (keyword >= 0 && static_cast<std::size_t>(keyword) < colors_.size())
            painter.fillRect(QRect(strip.left() + 1, static_cast<int>(row), kStripWidth - 2, 2),
                             colors_[static_cast<std::size_t>(keyword)]);
    }

    // The scroll range is widened by a queued call rather than during painting.
    if (widest > widest_) {
        widest_ = widest;
        QMetaObject::invokeMethod(
            this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
    }
}

void TextView::UpdateStrip() {
    const int rows = viewport()->height();
    if (!stripDirty_ && static_cast<int>(stripMarks_.size()) == rows)
        return;
    // While the pass runs, the marks are worked out again at most a few times a second: a file of
    // millions of occurrences would otherwise cost more at every batch than the batch itself.
    if (loading_ && stripAge_.isValid() && stripAge_.elapsed() < 250 &&
        static_cast<int>(stripMarks_.size()) == rows)
        return;
    stripAge_.start();
    stripDirty_ = false;
    stripMarks_.assign(static_cast<std::size_t>(std::max(rows, 0)), -1);
    const int lines = text_.lineCount();
    if (rows <= 0 || lines <= 0)
        return;
    // Each block of lines marks the row of its first occurrence.
    for (const TextBlock& block : text_.blocks()) {
        if (block.firstHit < 0)
            continue;
        const std::int64_t line = std::int64_t{block.firstLine} + block.firstHit;
        // The product is taken in 64 bits, and the row is capped at the last one.
        const auto row =
            static_cast<std::size_t>(std::min<std::int64_t>(line * rows / lines, rows - 1));
        if (stripMarks_[row] < 0)
            stripMarks_[row] = block.firstKeyword;
    }
}

// Vertical values are line numbers, and the range stops where the last page is full. The
// horizontal extent is the larger of the measured widest line and longestLineBytes / unit size ×
// charWidth_. For example, 10,000 bytes of UTF-8 at 8 px give 80,000 px plus the margins. It is
// capped at 2e9 so that it fits in an int.
void TextView::UpdateScrollBars() {
    const int visible = VisibleLines();
    // resizeEvent reads this to learn what was shown before the resize.
    shownLines_ = visible;
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, std::max(0, text_.lineCount() - visible));
    const qreal estimate =
        static_cast<qreal>(text_.longestLineBytes() / UnitSize(text_.encoding())) * charWidth_;
    const qreal widest = std::min<qreal>(std::max(widest_, estimate) + 2 * kMargin, 2e9);
    const int area = TextAreaWidth();
    horizontalScrollBar()->setPageStep(std::max(1, area));
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(charWidth_ * 3)));
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(widest) - area));
}

void TextView::resizeEvent(QResizeEvent* event) {
    // A caret on screen stays there, also when a scroll bar appearing takes a line away.
    const int first = verticalScrollBar()->value();
    const bool caretShown = caret_.line >= first && caret_.line < first + shownLines_;
    QAbstractScrollArea::resizeEvent(event);
    stripDirty_ = true;
    UpdateScrollBars();
    shownLines_ = VisibleLines();
    if (caretShown && caret_.line >= verticalScrollBar()->value() + shownLines_)
        verticalScrollBar()->setValue(caret_.line - shownLines_ + 1);
}

// Nothing is blitted. paintEvent reads the scroll values and draws everything again.
void TextView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TextView::wheelEvent(QWheelEvent* event) {
    userActed_ = true;
    QAbstractScrollArea::wheelEvent(event);
}

// The line is kept in [0, lineCount-1] and the column in [0, that line's length].
TextPosition TextView::Clamp(TextPosition position) const {
    position.line = std::clamp(position.line, 0, text_.lineCount() - 1);
    position.column = std::clamp(position.column, 0, text_.lineLength(position.line));
    return position;
}

// Offsets for assistive tools count from the start of accessFirstLine_ by lineOffset. A position
// before that start is 0, and offsets are capped at kWholeTextUnits.
int TextView::OffsetOf(TextPosition position) const {
    position = Clamp(position);
    const std::uint64_t base = text_.lineOffset(accessFirstLine_);
    const std::uint64_t at = text_.lineOffset(position.line) + position.column;
    if (at < base)
        return 0;
    return static_cast<int>(std::min<std::uint64_t>(at - base, kWholeTextUnits));
}

// The inverse of OffsetOf: an offset from the stretch start, turned back into a clamped line and
// column.
TextPosition TextView::PositionOf(int offset) const {
    const std::uint64_t at =
        text_.lineOffset(accessFirstLine_) + static_cast<std::uint64_t>(std::max(offset, 0));
    const int line = text_.lineAtOffset(at);
    return Clamp({line, static_cast<int>(std::min<std::uint64_t>(at - text_.lineOffset(line),
                                                                 kWholeTextUnits))});
}

// For example, a text of 3,000,000,000 units with the stretch starting at 1,000,000,000 reports
// min(2,000,000,000, 67,108,864) units.
int TextView::CharacterCount() const {
    const std::uint64_t all = text_.characterCount();
    const std::uint64_t base = text_.lineOffset(accessFirstLine_);
    const std::uint64_t limit = all <= kWholeTextUnits ? kWholeTextUnits : kStretchUnits;
    return static_cast<int>(std::min(all - std::min(all, base), limit));
}

// Moves the offered stretch only when the caret's line starts before it, or past its first half. A
// caret line at offset 100,000,000 gives a new stretch from the line holding 83,222,784.
void TextView::FollowCaret() {
    const std::uint64_t all = text_.characterCount();
    if (all <= kWholeTextUnits) {
        accessFirstLine_ = 0;
        return;
    }
    const std::uint64_t caret = text_.lineOffset(caret_.line);
    const std::uint64_t base = text_.lineOffset(accessFirstLine_);
    if (caret >= base && caret - base < kStretchUnits / 2 && accessFirstLine_ <= caret_.line)
        return;
    // The stretch begins a quarter of its length before the caret's line, at a line start.
    accessFirstLine_ =
        text_.lineAtOffset(caret > kStretchUnits / 4 ? caret - kStretchUnits / 4 : 0);
}

// Returns the colour of the run that holds the column, with that run's bounds. Outside any run it
// returns an invalid QColor and the gap between the neighbouring runs. For example, with run
// {3,2}, column 6 and a 10-unit line, the bounds are 5 and 10. Both pointers are always written.
QColor TextView::BackgroundAt(TextPosition position, int* runStart, int* runEnd) const {
    position = Clamp(position);
    const std::vector<Run> runs = LineRuns(position.line);
    int start = 0;
    int end = text_.lineLength(position.line);
    for (const Run& run : runs) {
        if (run.start + run.length <= position.column) {
            start = run.start + run.length;
            continue;
        }
        if (run.start > position.column) {
            end = run.start;
            break;
        }
        *runStart = run.start;
        *runEnd = run.start + run.length;
        return static_cast<std::size_t>(run.keyword) < colors_.size()
                   ? colors_[static_cast<std::size_t>(run.keyword)]
                   : QColor();
    }
    *runStart = start;
    *runEnd = end;
    return QColor();
}

// Gives x from the text's left edge, without the margin or scrolling. A column at a chunk's end is
// measured in the next chunk.
qreal TextView::XOf(TextPosition position) const {
    const QString text = LineText(position.line);
    const std::vector<Chunk> chunks = Chunks(position.line, text);
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const Chunk& chunk = chunks[c];
        if (position.column < chunk.end || c + 1 == chunks.size()) {
            const auto layout = Layout(position.line, text, chunk);
            return chunk.x + layout->lineAt(0).cursorToX(position.column - chunk.begin);
        }
    }
    return 0;
}

// Picks the chunk whose x span holds x, using widths that may still be estimates, and asks its
// layout for the nearest cursor position.
int TextView::ColumnAtX(int line, qreal x) const {
    const QString text = LineText(line);
    const std::vector<Chunk> chunks = Chunks(line, text);
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const Chunk& chunk = chunks[c];
        if (c + 1 == chunks.size() || x < chunks[c + 1].x) {
            const auto layout = Layout(line, text, chunk);
            return chunk.begin + layout->lineAt(0).xToCursor(x - chunk.x);
        }
    }
    return 0;
}

// Gives the character's box in viewport coordinates. Its width runs to the next character, or is
// charWidth_ at a line end, and is never less than 1 px.
QRect TextView::CharacterRect(TextPosition position) const {
    position = Clamp(position);
    const qreal x = XOf(position) + kMargin - horizontalScrollBar()->value();
    const TextPosition next = NextChar(position);
    const qreal right = next.line == position.line
                            ? XOf(next) + kMargin - horizontalScrollBar()->value()
                            : x + charWidth_;
    const int y = (position.line - verticalScrollBar()->value()) * lineHeight_;
    return QRect(static_cast<int>(x), y, std::max(1, static_cast<int>(right - x)), lineHeight_);
}

// Maps a viewport point to the row it falls in, clamped to the text. A point left of the text maps
// to column 0.
TextPosition TextView::PositionAt(QPoint point) const {
    const int line = std::clamp(verticalScrollBar()->value() +
                                    static_cast<int>(std::floor(point.y() / double(lineHeight_))),
                                0, text_.lineCount() - 1);
    const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    return Clamp({line, ColumnAtX(line, std::max<qreal>(0, x))});
}

// Scrolls vertically by as little as needed. Horizontally, it jumps so the caret lands a third of
// the area in. For example, with a 900 px area, x 2000 and the view at 0, the new value is 2000 +
// 4 - 900 + 300 = 1404. A range too short is widened first, so setValue is not cut off.
void TextView::EnsureVisible(TextPosition position) {
    position = Clamp(position);
    QScrollBar* v = verticalScrollBar();
    const int visible = VisibleLines();
    if (position.line < v->value())
        v->setValue(position.line);
    else if (position.line >= v->value() + visible)
        v->setValue(position.line - visible + 1);
    const qreal x = XOf(position);
    QScrollBar* h = horizontalScrollBar();
    const int area = TextAreaWidth();
    if (x + 2 * kMargin > h->maximum() + area) {
        widest_ = std::max(widest_, x + kMargin);
        UpdateScrollBars();
    }
    if (x < h->value())
        h->setValue(static_cast<int>(std::max<qreal>(0, x - area / 3.0)));
    else if (x + 2 * kMargin > h->value() + area)
        h->setValue(static_cast<int>(x + 2 * kMargin - area + area / 3.0));
}

// Unlike MoveCaret, this leaves userActed_ as it was.
void TextView::SetSelection(TextPosition anchor, TextPosition caret) {
    anchor_ = Clamp(anchor);
    caret_ = Clamp(caret);
    preferredX_ = -1;
    FollowCaret();
    EnsureVisible(caret_);
    RestartBlink();
    viewport()->update();
}

// Neither scrolls nor moves the stretch offered to assistive tools.
void TextView::SelectAll() {
    const int last = text_.lineCount() - 1;
    anchor_ = {0, 0};
    caret_ = {last, text_.lineLength(last)};
    viewport()->update();
}

QString TextView::SelectedText() const {
    if (!hasSelection())
        return {};
    const TextPosition from = std::min(anchor_, caret_);
    const TextPosition to = std::max(anchor_, caret_);
    const std::u16string units = text_.text(from.line, from.column, to.line, to.column);
    return QString(reinterpret_cast<const QChar*>(units.data()),
                   static_cast<qsizetype>(units.size()));
}

void TextView::Copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

// With a selection, the search begins one column past its start, so the occurrence already
// selected is not found again. Both directions wrap: forward from (0,0), and backward from the end
// of the last line.
bool TextView::FindNext(bool backward) {
    if (text_.occurrenceCount() == 0)
        return false;
    const TextPosition from = hasSelection() ? std::min(anchor_, caret_) : caret_;
    std::optional<Occurrence> found;
    if (!backward) {
        found = text_.FindOccurrence(from.line, from.column + (hasSelection() ? 1 : 0), false);
        if (!found)
            found = text_.FindOccurrence(0, 0, false); // around from the start
    } else {
        found = text_.FindOccurrence(from.line, from.column, true);
        if (!found)
            found = text_.FindOccurrence(text_.lineCount() - 1, INT_MAX, true);
    }
    if (!found)
        return false;
    SetSelection({found->line, found->start}, {found->line, found->start + found->length});
    return true;
}

// Skips a whole surrogate pair. At a line end it goes to the next line's start, and at the end of
// the text it stays put.
TextPosition TextView::NextChar(TextPosition p) const {
    const QString text = LineText(p.line);
    if (p.column < text.size()) {
        ++p.column;
        if (p.column < text.size() && IsLow(text[p.column]) && IsHigh(text[p.column - 1]))
            ++p.column;
        return p;
    }
    if (p.line + 1 < text_.lineCount())
        return {p.line + 1, 0};
    return p;
}

TextPosition TextView::PreviousChar(TextPosition p) const {
    if (p.column > 0) {
        const QString text = LineText(p.line);
        --p.column;
        if (p.column > 0 && IsLow(text[p.column]) && IsHigh(text[p.column - 1]))
            --p.column;
        return p;
    }
    if (p.line > 0)
        return {p.line - 1, text_.lineLength(p.line - 1)};
    return p;
}

// FollowCaret runs before EnsureVisible, so the stretch offered to tools already holds the caret
// when the view moves.
void TextView::MoveCaret(TextPosition to, bool extend) {
    caret_ = Clamp(to);
    if (!extend)
        anchor_ = caret_;
    userActed_ = true;
    FollowCaret();
    EnsureVisible(caret_);
    RestartBlink();
    viewport()->update();
}

// Only 256 units on each side are searched. A place that is not itself a word start takes the
// previous boundary. The end is the next boundary, or the end of the window when none follows.
void TextView::SelectWordAt(TextPosition position) {
    const QString text = LineText(position.line);
    // Words are looked for near the place only: a line may hold megabytes without a blank.
    const int from = std::max(0, position.column - 256);
    const int to = std::min(static_cast<int>(text.size()), position.column + 256);
    const QString near = text.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, near);
    const int at = position.column - from;
    finder.setPosition(at);
    int start =
        finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            ? at
            : std::max(0, static_cast<int>(finder.toPreviousBoundary()));
    finder.setPosition(at);
    int end = static_cast<int>(finder.toNextBoundary());
    if (end < 0)
        end = static_cast<int>(near.size());
    if (start > at)
        start = at;
    anchor_ = {position.line, from + start};
    caret_ = {position.line, from + end};
    userActed_ = true;
    viewport()->update();
}

// preferredX_ is set after MoveCaret to keepX. Vertical keys keep one x across short lines, and
// every other key clears it to -1.
void TextView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    if (event == QKeySequence::Copy) {
        Copy();
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int last = text_.lineCount() - 1;
    TextPosition to = caret_;
    qreal keepX = -1;
    switch (event->key()) {
    case Qt::Key_F3:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        userActed_ = true;
        FindNext(shift);
        return;
    case Qt::Key_Left:
        to = PreviousChar(caret_);
        break;
    case Qt::Key_Right:
        to = NextChar(caret_);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        keepX = preferredX_ >= 0 ? preferredX_ : XOf(caret_);
        const int step = (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
                             ? 1
                             : std::max(1, VisibleLines() - 1);
        const bool down = event->key() == Qt::Key_Down || event->key() == Qt::Key_PageDown;
        const int line = std::clamp(caret_.line + (down ? step : -step), 0, last);
        // Page keys also scroll the view by the same step, and EnsureVisible then corrects any
        // overshoot.
        if (step > 1)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + (down ? step : -step));
        to = {line, ColumnAtX(line, keepX)};
        break;
    }
    case Qt::Key_Home:
        to = ctrl ? TextPosition{0, 0} : TextPosition{caret_.line, 0};
        break;
    case Qt::Key_End:
        to = ctrl ? TextPosition{last, text_.lineLength(last)}
                  : TextPosition{caret_.line, text_.lineLength(caret_.line)};
        break;
    default:
        // Esc and the rest go on to the dialog: Esc closes it.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    MoveCaret(to, shift);
    preferredX_ = keepX;
}

// A click on the strip centres the proportional line. For example, y 300 of 600 rows in 120,000
// lines scrolls to 60,000 minus half a page. A right click leaves the caret where it is.
void TextView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    userActed_ = true;
    const QPoint point = event->position().toPoint();
    if (StripRect().contains(point)) {
        const int line = static_cast<int>(static_cast<std::int64_t>(point.y()) * text_.lineCount() /
                                          std::max(1, viewport()->height()));
        verticalScrollBar()->setValue(line - VisibleLines() / 2);
        return;
    }
    if (event->button() == Qt::RightButton) {
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    MoveCaret(PositionAt(point), event->modifiers() & Qt::ShiftModifier);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    MoveCaret(PositionAt(event->position().toPoint()), true);
}

// Where the platform has a selection clipboard, the selected text is offered there when the button
// is released.
void TextView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || StripRect().contains(event->position().toPoint()))
        return;
    SelectWordAt(PositionAt(event->position().toPoint()));
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("复制(&C)"), this, [this] { Copy(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelection());
    QAction* all = menu.addAction(QStringLiteral("全选(&A)"), this, [this] { SelectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

// After any move the caret shows at once, and it blinks only while the view has focus.
void TextView::RestartBlink() {
    caretOn_ = true;
    if (hasFocus())
        caretTimer_.start();
}

void TextView::focusInEvent(QFocusEvent* event) {
    RestartBlink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

// paintEvent checks hasFocus, so the caret is hidden while the timer is stopped.
void TextView::focusOutEvent(QFocusEvent* event) {
    caretTimer_.stop();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

} // namespace sorvane::ui
