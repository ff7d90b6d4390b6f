#include "ui/ResultModel.h"

#include "engine/FileCollection.h"
#include "ui/DisplayText.h"

#include <QTextDocument>

namespace {

// Tool tips take text that looks like markup for rich text: a file named "<b>x</b>" would show a
// bold x. Such text is handed over escaped, spacing and line breaks kept.
QVariant PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultModel::clear(std::size_t newRootLength) {
    beginResetModel();
    rows.clear();
    rows.shrink_to_fit();
    announced = 0;
    rootLength = newRootLength;
    endResetModel();
}

void ResultModel::append(std::string fullPath, std::int64_t size) {
    rows.push_back(Row{std::move(fullPath), size});
}

void ResultModel::flush() {
    const int total = static_cast<int>(rows.size());
    if (total == announced)
        return;
    beginInsertRows({}, announced, total - 1);
    announced = total;
    endInsertRows();
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : announced;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= announced)
        return {};
    const Row& row = rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case CaptionColumn:
            return CaptionText(row.fullPath, rootLength);
        case SizeColumn:
            return SizeText(sizeOf(row));
        case FullPathColumn:
            return PathDisplayText(row.fullPath);
        }
    } else if (role == Qt::ToolTipRole) {
        return PlainToolTip(data(index, Qt::DisplayRole).toString());
    } else if (role == Qt::TextAlignmentRole && index.column() == SizeColumn) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    } else if (role == PathBytesRole) {
        return QByteArray(row.fullPath.data(), static_cast<qsizetype>(row.fullPath.size()));
    }
    return {};
}

std::int64_t ResultModel::sizeOf(const Row& row) const {
    // A list of a million files shows a few dozen at a time: only those are asked for their size.
    if (row.size == sorvane::kSizeNotTaken)
        row.size = sorvane::FileSizeOf(row.fullPath);
    return row.size;
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case CaptionColumn:
            return QStringLiteral("名称");
        case SizeColumn:
            return QStringLiteral("大小");
        case FullPathColumn:
            return QStringLiteral("全路径");
        }
    } else if (role == Qt::TextAlignmentRole && section == SizeColumn) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QString ResultModel::CaptionText(const std::string& fullPath, std::size_t rootLength) {
    const std::size_t start = rootLength < fullPath.size() ? rootLength : fullPath.size();
    return QStringLiteral("..") + PathDisplayText(std::string_view(fullPath).substr(start));
}

QString ResultModel::SizeText(std::int64_t size) {
    return QString::number(size / 1024 + 1) + QStringLiteral(" KB");
}
