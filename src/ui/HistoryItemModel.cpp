// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HistoryItemModel.h"

#include <QByteArray>
#include <QString>
#include <utility>

HistoryItemModel::HistoryItemModel(QObject* parent) : QAbstractListModel(parent) {}

void HistoryItemModel::append(sorvane::platform::HistoryLines lines) {
    // An empty batch would announce rows first to first-1, an invalid range, so it returns before
    // any signal.
    if (lines.empty())
        return;
    const int first = rowCount();
    // New rows go at the end: with 3 items and 2 lines, rows 3 to 4 are announced.
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    // An empty model takes the whole list by move instead of copying each line.
    if (items.empty()) {
        items = std::move(lines);
    } else {
        for (std::size_t i = 0; i < lines.size(); ++i)
            items.push_back(lines[i]);
    }
    endInsertRows();
}

int HistoryItemModel::rowCount(const QModelIndex& parent) const {
    // A list model has rows only under the invisible root; any valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(items.size());
}

QVariant HistoryItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::string_view bytes = items[static_cast<std::size_t>(index.row())];
    const auto size = static_cast<qsizetype>(bytes.size());
    // Display and edit roles decode the bytes as UTF-8, which can alter bytes that are not valid
    // UTF-8; UserRole hands back the bytes themselves.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return QString::fromUtf8(bytes.data(), size);
    if (role == Qt::UserRole)
        return QByteArray(bytes.data(), size);
    return {};
}

bool HistoryItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    QByteArray bytes;
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        bytes = value.toString().toUtf8();
    else if (role == Qt::UserRole)
        bytes = value.toByteArray();
    else
        return false;
    items.replace(static_cast<std::size_t>(index.row()),
                  std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // All three roles read the same bytes, so all are reported changed.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::UserRole});
    return true;
}

bool HistoryItemModel::insertRows(int row, int count, const QModelIndex& parent) {
    // A row equal to rowCount appends at the end.
    if (parent.isValid() || row < 0 || row > rowCount() || count <= 0)
        return false;
    beginInsertRows({}, row, row + count - 1);
    items.insertEmpty(static_cast<std::size_t>(row), static_cast<std::size_t>(count));
    endInsertRows();
    return true;
}

bool HistoryItemModel::removeRows(int row, int count, const QModelIndex& parent) {
    // The range must end inside the list: with 5 rows, removeRows(3, 2) drops rows 3 and 4, and
    // removeRows(4, 2) is refused.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    beginRemoveRows({}, row, row + count - 1);
    items.erase(static_cast<std::size_t>(row), static_cast<std::size_t>(count));
    endRemoveRows();
    return true;
}
