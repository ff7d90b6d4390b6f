// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MatchLineModel.h"

MatchLineModel::MatchLineModel(QObject* parent) : QAbstractTableModel(parent) {}

// A reset rather than a row removal, so attached views drop their selection and current index at
// once. shrink_to_fit gives back the capacity used by the previous file's lines.
void MatchLineModel::clear() {
    beginResetModel();
    lines_.clear();
    lines_.shrink_to_fit();
    more_ = 0;
    endResetModel();
}

void MatchLineModel::append(std::vector<ShownMatchLine> lines) {
    // An empty batch returns here, because beginInsertRows with a last row below the first would
    // announce a range that does not exist.
    if (lines.empty())
        return;
    // Rows go in at lines_.size(). When a note row shows, that is its place, so the note moves
    // down past the batch. For example, 3 lines and a note plus a batch of 2 announces rows 3..4,
    // and the note moves to row 5.
    const int first = static_cast<int>(lines_.size());
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
    endInsertRows();
}

void MatchLineModel::setMore(std::uint64_t count) {
    if (count == more_)
        return;
    const int last = static_cast<int>(lines_.size());
    // The note row appears, disappears, or only changes its count. Each case signals exactly that
    // change, and the note always sits at lines_.size().
    if (more_ == 0) {
        beginInsertRows({}, last, last);
        // more_ is set between begin and end, so rowCount grows by one just when the view expects
        // it.
        more_ = count;
        endInsertRows();
    } else if (count == 0) {
        beginRemoveRows({}, last, last);
        more_ = 0;
        endRemoveRows();
    } else {
        more_ = count;
        // Only the count changed, so the row stays and is repainted across both columns.
        emit dataChanged(index(last, 0), index(last, 1));
    }
}

int MatchLineModel::rowCount(const QModelIndex& parent) const {
    // A flat table where no item has children. The note row adds one row only while more_ is above
    // zero.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size()) + (more_ > 0 ? 1 : 0);
}

int MatchLineModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

std::uint64_t MatchLineModel::lineNumber(int row) const {
    const ShownMatchLine* shown = line(row);
    // Both the note row and any row out of range give 0.
    return shown ? shown->number : 0;
}

const ShownMatchLine* MatchLineModel::line(int row) const {
    // nullptr for any row outside lines_. Callers tell the note row (row == lines_.size()) from a
    // line this way.
    return row >= 0 && row < static_cast<int>(lines_.size())
               ? &lines_[static_cast<std::size_t>(row)]
               : nullptr;
}

QVariant MatchLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const ShownMatchLine* shown = line(index.row());
    if (!shown) { // the last row, counting the rest
        if (role == Qt::DisplayRole && index.column() == TextColumn)
            return QStringLiteral("……另有 %1 行未列出").arg(static_cast<qulonglong>(more_));
        return {};
    }
    if (role == Qt::DisplayRole) {
        // A nonzero page means the line comes from paged text, so it shows its page and its line
        // within the page instead of the plain number.
        if (index.column() == LineColumn && shown->page != 0)
            return QStringLiteral("第 %1 页 · %2")
                .arg(shown->page)
                .arg(static_cast<qulonglong>(shown->pageLine));
        if (index.column() == LineColumn)
            return QString::number(static_cast<qulonglong>(shown->number));
        return shown->text;
    }
    if (role == Qt::TextAlignmentRole && index.column() == LineColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role == RunsRole && index.column() == TextColumn) {
        QList<int> runs;
        // Runs are flattened to (start, length, keyword) triples, three ints each, which the
        // delegate reads back in steps of three.
        runs.reserve(static_cast<qsizetype>(shown->runs.size() * 3));
        for (const MatchRun& run : shown->runs)
            runs << run.start << run.length << run.keyword;
        return QVariant::fromValue(runs);
    }
    return {};
}

QVariant MatchLineModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Any section other than LineColumn gets the text column's header.
    return section == LineColumn ? QStringLiteral("行") : QStringLiteral("内容");
}

Qt::ItemFlags MatchLineModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The last row is a note, not a line to open.
    return line(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}
