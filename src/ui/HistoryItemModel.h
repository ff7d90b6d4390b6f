#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The items of the folder box: each item's true bytes, shown decoded as UTF-8. All items are held
// in one compact list, so a history of millions of lines starts quickly and costs a few bytes an
// item, where a standard item model spends an object and a few allocations on each.

#include "platform/HistoryFile.h"

#include <QAbstractListModel>

class HistoryItemModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit HistoryItemModel(QObject* parent = nullptr);

    // Appends every line as an item, in one step.
    void append(sorvane::platform::HistoryLines lines);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt::DisplayRole and Qt::EditRole: the text; Qt::UserRole: the bytes (QByteArray).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Qt::EditRole and Qt::DisplayRole set the bytes from the text's UTF-8; Qt::UserRole sets the
    // bytes themselves, as the box's addItem(text, bytes) does after the text.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

private:
    sorvane::platform::HistoryLines items;
};
