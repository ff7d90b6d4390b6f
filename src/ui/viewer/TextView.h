#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// rveInfo: a read-only text view over a ViewerText. It reads, decodes, lays out and paints only the
// lines on screen, and of a long line lays out only the stretches on screen, so a file of any size
// or a line of 20 MB opens and scrolls at once. Lines never wrap: a long line runs on to the right
// and the view scrolls sideways. A caret and a selection (mouse, keyboard) let the user take text;
// F3 and Enter move from occurrence to occurrence; a strip at the right edge marks where they lie.

#include "ui/viewer/ViewerText.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>
#include <memory>
#include <unordered_map>
#include <vector>

class QTextLayout;

namespace sorvane::ui {

// A place in the text: before unit `column` of line `line`.
struct TextPosition {
    int line = 0;
    int column = 0;
    auto operator<=>(const TextPosition&) const = default;
};

class TextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    // The font of the text (the style sheet's, with a Chinese font standing in for missing glyphs).
    void SetTextFont(const QFont& font);
    // Starts an empty document whose occurrences are found with `highlighter`.
    void Reset(std::shared_ptr<const KeywordHighlighter> highlighter);
    void Append(TextBatch& batch);
    // Background colour of each keyword's highlight, by keyword position.
    void SetKeywordColors(std::vector<QColor> colors);

    const ViewerText& text() const { return text_; }

    TextPosition caret() const { return caret_; }
    TextPosition anchor() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    // Puts the anchor and the caret (both clamped to the text) and scrolls the caret into view.
    void SetSelection(TextPosition anchor, TextPosition caret);
    void SelectAll();
    QString SelectedText() const;
    void Copy() const;
    // Selects the next occurrence after the selection or caret (or the one before), in document
    // order, wrapping around at the ends. False when there is none.
    bool FindNext(bool backward);
    // True once the user moved the caret, the selection or the view since Reset().
    bool userActed() const { return userActed_; }

    // Offsets in the text, each line end counted as one character. A text of more characters
    // than an int counts is offered a stretch at a time: offsets count from the start of the
    // stretch around the caret, which moves with it.
    int OffsetOf(TextPosition position) const;
    TextPosition PositionOf(int offset) const;
    int CharacterCount() const;
    // Highlight colour of the character at `position`, with the stretch of that colour around
    // it in [runStart, runEnd) columns. Invalid colour: no highlight.
    QColor BackgroundAt(TextPosition position, int* runStart, int* runEnd) const;
    // In viewport coordinates.
    QRect CharacterRect(TextPosition position) const;
    TextPosition PositionAt(QPoint viewportPoint) const;
    void EnsureVisible(TextPosition position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Chunk {
        int begin = 0;
        int end = 0;
        qreal x = 0;
    };
    struct Run {
        int start;
        int length;
        int keyword;
    };

    ViewerText text_;
    std::vector<QColor> colors_;
    QFont font_;
    int lineHeight_ = 16;
    int shownLines_ = 1; // whole lines the viewport held when the scroll bars were last set
    qreal ascent_ = 12;
    qreal charWidth_ = 7; // average, for widths not measured yet
    qreal widest_ = 0;    // widest line measured so far
    TextPosition caret_;
    TextPosition anchor_;
    qreal preferredX_ = -1; // x kept by up and down moves
    bool caretOn_ = true;
    bool dragging_ = false;
    bool userActed_ = false;
    QTimer caretTimer_;

    // Decoded lines recently shown (at most kCachedUnits units of them), and the measured widths
    // of the stretches of long lines.
    mutable std::unordered_map<int, QString> lineCache_;
    mutable std::size_t cachedUnits_ = 0;
    // Where the offsets of the accessibility interface start: the first line of the stretch.
    int accessFirstLine_ = 0;
    mutable std::unordered_map<int, std::vector<qreal>> chunkWidths_;

    // The occurrence strip: keyword shown at each pixel row, worked out again when the text grew.
    std::vector<int> stripMarks_;
    bool stripDirty_ = true;
    bool loading_ = false;
    QElapsedTimer stripAge_;

    QString LineText(int line) const;
    // The text of the first `bytes` bytes of a long line, for painting its start.
    QString LineStartText(int line, std::size_t bytes) const;
    int TextAreaWidth() const;
    int VisibleLines() const;
    QRect StripRect() const;
    std::vector<Run> LineRuns(int line) const;
    std::vector<Chunk> Chunks(int line, const QString& text) const;
    qreal ChunkWidth(int line, const Chunk& chunk, int index) const;
    std::unique_ptr<QTextLayout> Layout(int line, const QString& text, const Chunk& chunk) const;
    void NoteWidth(int line, int index, int chunkCount, qreal width) const;
    qreal XOf(TextPosition position) const;
    int ColumnAtX(int line, qreal x) const;
    void UpdateScrollBars();
    void MoveCaret(TextPosition to, bool extend);
    TextPosition Clamp(TextPosition position) const;
    TextPosition NextChar(TextPosition position) const;
    TextPosition PreviousChar(TextPosition position) const;
    void SelectWordAt(TextPosition position);
    void UpdateStrip();
    void RestartBlink();
    // Moves the stretch offered to assistive tools to the caret, when the text needs one.
    void FollowCaret();
};

} // namespace sorvane::ui
