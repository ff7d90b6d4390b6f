// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SizeColumnDelegate.h"

#include <QHeaderView>
#include <QPointer>
#include <QTreeView>
#include <algorithm>

namespace {
// The caption column keeps at least this much, enough for ".." and a few letters.
constexpr int kLeastGivingWidth = 80;
} // namespace

SizeColumnDelegate::SizeColumnDelegate(QTreeView* view, int sizeColumn, int givingColumn)
    : QStyledItemDelegate(view), view(view), sizeColumn(sizeColumn), givingColumn(givingColumn) {}

void SizeColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const int needed = sizeHint(option, index).width();
    if (needed > view->columnWidth(sizeColumn)) {
        // Resizing a section inside a paint is not safe: widen after it, and paint this once as
        // it is.
        QPointer<QTreeView> guard(view);
        QMetaObject::invokeMethod(
            view,
            [this, guard, needed] {
                if (guard)
                    widen(needed);
            },
            Qt::QueuedConnection);
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void SizeColumnDelegate::widen(int needed) const {
    const int current = view->columnWidth(sizeColumn);
    if (needed <= current)
        return;
    const int giving = view->columnWidth(givingColumn);
    view->setColumnWidth(givingColumn, std::max(kLeastGivingWidth, giving - (needed - current)));
    view->setColumnWidth(sizeColumn, needed);
}
