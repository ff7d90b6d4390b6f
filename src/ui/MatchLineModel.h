#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the pane of matching lines (lvMatch): the lines of the current file that hold a
// keyword, columns "行" (the line's number; "第 N 页 · M" on page N of a PDF, M counted within
// the page) and "内容" (its text), and after the shown lines a last row that says how many more
// the file holds.

#include "ui/MatchLineLookup.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

class MatchLineModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { LineColumn = 0, TextColumn = 1 };
    // Item data role of the text column: the keyword occurrences, as a QList<int> of (start,
    // length, keyword) triples in the order the rule applies them.
    static constexpr int RunsRole = Qt::UserRole + 1;

    explicit MatchLineModel(QObject* parent = nullptr);

    void clear();
    void append(std::vector<ShownMatchLine> lines);
    // The file holds `count` matching lines beyond those shown (0: no last row).
    void setMore(std::uint64_t count);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The line number of row `row` in the text the viewer shows, or 0 for the last row that
    // counts the rest.
    std::uint64_t lineNumber(int row) const;
    const ShownMatchLine* line(int row) const;

private:
    std::vector<ShownMatchLine> lines_;
    std::uint64_t more_ = 0;
};
