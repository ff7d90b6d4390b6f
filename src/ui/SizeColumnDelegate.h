#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the result list's size column and widens it when a size text does not fit (the fonts
// here are wider than the form's, and sizes reach 9 digits of KB). The width comes out of the
// caption column, whose paths are shortened in the middle anyway, so the list never has to
// scroll sideways. Only rows that are shown are measured: a million rows cost nothing more.

#include <QStyledItemDelegate>

class QTreeView;

class SizeColumnDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    SizeColumnDelegate(QTreeView* view, int sizeColumn, int givingColumn);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    void widen(int needed) const;

    QTreeView* view;
    int sizeColumn;
    int givingColumn;
};
