// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MatchLineView.h"

#include "ui/MatchLineModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

namespace {

// The text laid out on one line, and where that line is drawn in `textRect`.
struct LaidOutText {
    // The layout owns the text. `line` is a handle into it and is only usable while this layout
    // lives.
    QTextLayout layout;
    QTextLine line;
    QPointF origin;
};

// Both paint and RunRects call this, so the rectangles RunRects reports fall exactly where paint
// fills the runs.
void LayOut(LaidOutText& out, const QString& text, const QFont& font, const QRect& textRect) {
    out.layout.setText(text);
    out.layout.setFont(font);
    QTextOption option;
    // No wrapping and a very wide line keep the whole text on one line whatever the cell width.
    // paint's clip cuts off what overflows.
    option.setWrapMode(QTextOption::NoWrap);
    out.layout.setTextOption(option);
    out.layout.beginLayout();
    out.line = out.layout.createLine();
    // When no line could be created, the height counts as 0 and callers draw or report nothing.
    if (out.line.isValid())
        out.line.setLineWidth(1e6);
    out.layout.endLayout();
    const qreal height = out.line.isValid() ? out.line.height() : 0;
    out.origin = QPointF(textRect.left(), textRect.top() + (textRect.height() - height) / 2);
}

} // namespace

MatchLineDelegate::MatchLineDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

std::vector<QRect> MatchLineDelegate::RunRects(const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The text is cleared so the style treats the item as having no text of its own. In paint this
    // keeps drawControl from drawing it, and here the rect is measured on the same option paint
    // uses.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    LaidOutText laid;
    LayOut(laid, text, opt.font, textRect);
    std::vector<QRect> rects;
    if (!laid.line.isValid())
        return rects;
    const QList<int> runs = index.data(MatchLineModel::RunsRole).value<QList<int>>();
    // Only whole triples are read; a trailing partial triple is ignored.
    for (qsizetype i = 0; i + 2 < runs.size(); i += 3) {
        // cursorToX maps a UTF-16 index to an x within the line. Its values at start and start +
        // length are the run's left and right edges.
        const qreal x0 = laid.line.cursorToX(runs[i]);
        const qreal x1 = laid.line.cursorToX(runs[i] + runs[i + 1]);
        // toAlignedRect rounds outward to whole pixels, so the rect covers the whole fill paint
        // makes.
        rects.push_back(QRectF(laid.origin.x() + x0, laid.origin.y(), x1 - x0, laid.line.height())
                            .toAlignedRect());
    }
    return rects;
}

void MatchLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Background, selection and focus as for any item; the text is ours.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    LaidOutText laid;
    LayOut(laid, text, opt.font, textRect);
    if (!laid.line.isValid())
        return;
    painter->save();
    // Clipped to the text rect, so the unwrapped line and its run fills never spill into the line
    // column or beyond the cell.
    painter->setClipRect(textRect);
    // In the order the rule applied them: a later occurrence inside an earlier one keeps its own
    // colour, as in the viewer.
    const QList<int> runs = index.data(MatchLineModel::RunsRole).value<QList<int>>();
    // With no colorOf set, no run gets a background, but the text is still drawn.
    for (qsizetype i = 0; i + 2 < runs.size() && colorOf; i += 3) {
        const qreal x0 = laid.line.cursorToX(runs[i]);
        const qreal x1 = laid.line.cursorToX(runs[i] + runs[i + 1]);
        painter->fillRect(
            QRectF(laid.origin.x() + x0, laid.origin.y(), x1 - x0, laid.line.height()),
            colorOf(runs[i + 2]));
    }
    const bool selected = opt.state & QStyle::State_Selected;
    // Selected rows take the highlighted-text colour so text stays readable over the selection.
    // The palette group follows whether the window is active.
    painter->setPen(
        opt.palette.color(opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive,
                          selected ? QPalette::HighlightedText : QPalette::Text));
    // Drawn after the fills so the glyphs lie on top of the run colours.
    laid.layout.draw(painter, laid.origin);
    painter->restore();
}

MatchLineView::MatchLineView(QWidget* parent)
    : QTreeView(parent), delegate_(new MatchLineDelegate(this)), message_(new QLabel(viewport())) {
    // Only the text column uses the delegate; the line column is drawn by the default delegate.
    setItemDelegateForColumn(MatchLineModel::TextColumn, delegate_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    // Cells are never shortened with an ellipsis by the default drawing; the text column relies on
    // its own clip instead.
    setTextElideMode(Qt::ElideNone);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    // The label is a child of the viewport, so it covers the rows area and leaves the header
    // visible.
    message_->setObjectName(QStringLiteral("lblMatch"));
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->hide();
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit lineActivated(index); });
}

void MatchLineView::setMessage(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    // The geometry is set here and in resizeEvent, so the label always fills the viewport.
    message_->setGeometry(viewport()->rect());
}

QString MatchLineView::message() const {
    // QWidget::isVisible is false whenever the view itself is hidden. The text is then returned as
    // long as it is set, instead of reading empty.
    return message_->isVisible() || !isVisible() ? message_->text() : QString();
}

std::vector<QRect> MatchLineView::runRects(int row) const {
    // The text column is the only one with runs.
    const QModelIndex index = model()->index(row, MatchLineModel::TextColumn);
    QStyleOptionViewItem option;
    // The view's own item option, with its font and palette, matches what paint receives. The rect
    // from visualRect puts the results in viewport coordinates.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return delegate_->RunRects(option, index);
}

QSize MatchLineView::minimumSizeHint() const {
    // The width follows the tree view, but the height can go down to 0.
    return {QTreeView::minimumSizeHint().width(), 0};
}

void MatchLineView::keyPressEvent(QKeyEvent* event) {
    // Keypad Enter carries KeypadModifier, which is masked away. Any other modifier falls through
    // to the tree view's handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Emitted even when no row is current, in which case the index is invalid.
        emit lineActivated(currentIndex());
        return;
    }
    QTreeView::keyPressEvent(event);
}

void MatchLineView::resizeEvent(QResizeEvent* event) {
    // The base class resizes first, then the label is refitted to the new viewport.
    QTreeView::resizeEvent(event);
    message_->setGeometry(viewport()->rect());
}
