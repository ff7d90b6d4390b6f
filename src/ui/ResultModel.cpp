// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ResultModel.h"

#include "engine/FileCollection.h"
#include "ui/DisplayText.h"
#include "ui/FileSizeTaker.h"

#include <QMimeData>
#include <QTextDocument>
#include <algorithm>
#include <numeric>

using sorvane::FileList;

namespace {

// Tool tips take text that looks like markup for rich text: a file named "<b>x</b>" would show a
// bold x. Such text is handed over escaped, spacing and line breaks kept.
QVariant PlainToolTip(const QString& text) {
    // Text that cannot be taken for rich text is returned unchanged.
    if (!Qt::mightBeRichText(text))
        return text;
    // white-space:pre keeps runs of spaces and line breaks that rich text would otherwise
    // collapse.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

// A size asked of the taker and not yet known; kept in the list, which only this thread writes.
constexpr std::int64_t kSizeAsked = -2;

unsigned char Folded(char c) {
    // Only ASCII A–Z are lowered, by adding 0x20. Bytes of 0x80 and above, as in UTF-8 sequences,
    // are left alone, so the order is byte order apart from ASCII case.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
}

// A path as its folder, "/" and name, from byte `skip` on, compared without building it.
struct PathPieces {
    // The folder, "/" and the name, read as if they were one string.
    std::string_view pieces[3];
    // Bytes dropped from the start of that joined string; the count may run across pieces.
    std::size_t skip;
};

// Orders two paths by their bytes, ASCII letters folded first; -1, 0 or 1.
int ComparePaths(const PathPieces& a, const PathPieces& b, bool folded) {
    // For each path: which piece is being read and the byte position within it.
    int ia = 0, ib = 0;
    std::size_t pa = 0, pb = 0, skipA = a.skip, skipB = b.skip;
    // Steps past exhausted pieces and uses up skip, returning false once all three pieces are
    // used. For example, folder "/r/a", name "x" and skip 3 leave piece 0 at position 3, so the
    // first byte compared is 'a'.
    auto advance = [](const PathPieces& p, int& i, std::size_t& pos, std::size_t& skip) {
        while (i < 3 && (pos >= p.pieces[i].size() || skip > 0)) {
            if (pos >= p.pieces[i].size()) {
                ++i;
                pos = 0;
            } else {
                const std::size_t step = std::min(skip, p.pieces[i].size() - pos);
                pos += step;
                skip -= step;
            }
        }
        return i < 3;
    };
    for (;;) {
        const bool moreA = advance(a, ia, pa, skipA);
        const bool moreB = advance(b, ib, pb, skipB);
        // A path that runs out first sorts first. For example, "/a/b" against "/a/bc" gives -1.
        if (!moreA || !moreB)
            return moreA ? 1 : (moreB ? -1 : 0);
        const char ca = a.pieces[ia][pa++];
        const char cb = b.pieces[ib][pb++];
        const unsigned char xa = folded ? Folded(ca) : static_cast<unsigned char>(ca);
        const unsigned char xb = folded ? Folded(cb) : static_cast<unsigned char>(cb);
        if (xa != xb)
            return xa < xb ? -1 : 1;
    }
}

} // namespace

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {
    // The size taker is polled every 25 ms while the timer runs.
    sizeTimer.setInterval(25);
    connect(&sizeTimer, &QTimer::timeout, this, [this] { takeSizes(); });
}

ResultModel::~ResultModel() = default;

bool ResultModel::takingSizes() const {
    // True while a taker exists and has requests still unanswered.
    return sizeTaker && sizeTaker->pending() > 0;
}

void ResultModel::clear(std::size_t newRootLength) {
    setFiles(nullptr, newRootLength);
}

void ResultModel::setFiles(std::shared_ptr<FileList> newFiles, std::size_t newRootLength) {
    beginResetModel();
    // Sizes still being taken for the list before are never heard of again.
    sizeTaker.reset();
    sizeTimer.stop();
    // A size sort still waiting for sizes is forgotten along with the old list.
    pendingSortColumn = -1;
    files = std::move(newFiles);
    rows.clear();
    rows.shrink_to_fit();
    // Every collected file may pass: room for all at once, rather than a list that doubles.
    if (files)
        rows.reserve(files->size());
    order.clear();
    order.shrink_to_fit();
    // Views know only the first `announced` rows; later rows wait in `rows` until flush.
    announced = 0;
    rootLength = newRootLength;
    // A new list shows in the search's order.
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    endResetModel();
}

void ResultModel::append(std::uint32_t file) {
    // Only recorded here; flush announces many appends as one insertion.
    rows.push_back(file);
}

void ResultModel::flush() {
    const int total = static_cast<int>(rows.size());
    if (total == announced)
        return;
    const int first = announced;
    // The new rows enter at the end. Until reorder, searchRow maps places at or beyond
    // order.size() to themselves, so the new rows show in arrival order.
    beginInsertRows({}, announced, total - 1);
    announced = total;
    endInsertRows();
    // Unsorted, order stays empty and each place is its search row.
    if (sortColumn_ < 0)
        return;
    // The new rows go to their places in the order shown.
    std::vector<std::uint32_t> added(static_cast<std::size_t>(total - first));
    // The new rows first..total-1 are sorted among themselves, then merged with the already sorted
    // order by the same comparator, which avoids sorting the whole list again.
    std::iota(added.begin(), added.end(), static_cast<std::uint32_t>(first));
    sortRows(added);
    std::vector<std::uint32_t> merged;
    merged.reserve(static_cast<std::size_t>(total));
    std::merge(order.begin(), order.end(), added.begin(), added.end(), std::back_inserter(merged),
               [this](std::uint32_t a, std::uint32_t b) { return rowBefore(a, b); });
    reorder(std::move(merged));
}

std::uint32_t ResultModel::searchRow(int place) const {
    const auto at = static_cast<std::size_t>(place);
    // Places beyond order map to themselves: every place while unsorted, and new rows not yet
    // merged.
    return at < order.size() ? order[at] : static_cast<std::uint32_t>(place);
}

void ResultModel::reorder(std::vector<std::uint32_t> newOrder) {
    emit layoutAboutToBeChanged();
    // Persistent indexes, such as the current row and the selection, are moved so they follow
    // their rows to their new places.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> placeOf(newOrder.size());
    // placeOf inverts newOrder: for each search row it gives the place where that row now shows.
    for (std::size_t i = 0; i < newOrder.size(); ++i)
        placeOf[newOrder[i]] = static_cast<std::uint32_t>(i);
    QModelIndexList after;
    for (const QModelIndex& index : before) {
        const std::uint32_t row = searchRow(index.row());
        // With an empty newOrder, as when going back to the search's order, every row's place is
        // its own search row.
        const int place =
            row < placeOf.size() ? static_cast<int>(placeOf[row]) : static_cast<int>(row);
        after << this->index(place, index.column());
    }
    order = std::move(newOrder);
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : announced;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

std::uint32_t ResultModel::fileOf(int row) const {
    // Place, then search row, then index into files.
    return rows[searchRow(row)];
}

std::string ResultModel::fullPath(int row) const {
    return files->fullPath(fileOf(row));
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    // Rows not yet announced return nothing.
    if (!index.isValid() || index.row() >= announced)
        return {};
    const std::uint32_t file = fileOf(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case CaptionColumn:
            // scratch is reused across calls, so painting a column does not build a new string for
            // each cell.
            files->FullPathInto(file, scratch);
            return CaptionText(scratch, rootLength);
        case SizeColumn: {
            const std::int64_t size = sizeOf(file);
            // A size not yet known (negative) shows an empty cell until takeSizes fills it in.
            return size < 0 ? QString() : SizeText(size);
        }
        case FullPathColumn:
            files->FullPathInto(file, scratch);
            return PathDisplayText(scratch);
        }
    } else if (role == Qt::ToolTipRole) {
        // The tool tip is the cell's own display text, escaped when it might be taken for markup.
        return PlainToolTip(data(index, Qt::DisplayRole).toString());
    } else if (role == Qt::TextAlignmentRole && index.column() == SizeColumn) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    } else if (role == PathBytesRole) {
        files->FullPathInto(file, scratch);
        // The path's raw bytes, rather than the text prepared for display.
        return QByteArray(scratch.data(), static_cast<qsizetype>(scratch.size()));
    }
    return {};
}

std::int64_t ResultModel::sizeOf(std::uint32_t file) const {
    // A list of a million files shows a few dozen at a time: only those are asked for their size.
    const std::int64_t size = files->fileSize(file);
    // A known size is returned with no request made.
    if (size >= 0)
        return size;
    // Only a size never asked for starts a request, and it is marked kSizeAsked at once so
    // repainting the same row does not ask again.
    if (size == sorvane::kSizeNotTaken) {
        if (!sizeTaker)
            sizeTaker = std::make_unique<FileSizeTaker>(files);
        sizeTaker->request(file);
        files->setFileSize(file, kSizeAsked);
        if (!sizeTimer.isActive())
            sizeTimer.start();
    }
    // Every size not yet known comes back as the same value, so while sorting they compare equal
    // and fall back to the search's order.
    return sorvane::kSizeNotTaken;
}

void ResultModel::takeSizes() {
    // The timer may fire after setFiles dropped the taker; polling simply stops.
    if (!sizeTaker) {
        sizeTimer.stop();
        return;
    }
    const auto taken = sizeTaker->take();
    for (const auto& [file, size] : taken)
        files->setFileSize(file, size);
    // Polling stops once every request has been answered.
    if (sizeTaker->pending() == 0)
        sizeTimer.stop();
    // The whole size column is signalled at once, rather than tracking which rows received a size.
    if (!taken.empty() && announced > 0)
        emit dataChanged(index(0, SizeColumn), index(announced - 1, SizeColumn),
                         {Qt::DisplayRole, Qt::ToolTipRole});
    // A size sort waits until the taker has no requests left, then runs once with every size
    // known.
    if (pendingSortColumn >= 0 && sizeTaker->pending() == 0) {
        const int column = pendingSortColumn;
        // Cleared before sortNow so this branch runs only once.
        pendingSortColumn = -1;
        sortNow(column, pendingSortOrder);
    } else if (sortColumn_ == SizeColumn && !taken.empty()) {
        // Rows that arrived after the sort take their places once their sizes are known.
        sortNow(SizeColumn, sortOrder_);
    }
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

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Valid items can be dragged; mimeData supplies the URI list for them.
    if (index.isValid())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

bool ResultModel::rowBefore(std::uint32_t a, std::uint32_t b) const {
    int c = 0;
    if (sortColumn_ == SizeColumn) {
        // sizeOf may ask for sizes here too, for example for rows merged in by flush.
        const std::int64_t sa = sizeOf(rows[a]), sb = sizeOf(rows[b]);
        c = sa < sb ? -1 : (sa > sb ? 1 : 0);
    } else {
        // The name column compares from rootLength, the part shown after "..", while the full path
        // column compares from byte 0.
        const std::size_t skip = sortColumn_ == CaptionColumn ? rootLength : 0;
        const std::uint32_t fa = rows[a], fb = rows[b];
        const PathPieces pa{{files->folder(fa), "/", files->name(fa)}, skip};
        const PathPieces pb{{files->folder(fb), "/", files->name(fb)}, skip};
        // Compared folded first, with exact bytes breaking ties. For example, "A" and "a" are
        // equal folded, and then 'A' (0x41) sorts before 'a' (0x61).
        c = ComparePaths(pa, pb, true);
        if (c == 0)
            c = ComparePaths(pa, pb, false);
    }
    if (c == 0)
        return a < b; // the search's order among equals, either way
    // Descending flips only c; equal rows still keep the search's order.
    return sortOrder_ == Qt::DescendingOrder ? c > 0 : c < 0;
}

void ResultModel::sortRows(std::vector<std::uint32_t>& rowsToSort) const {
    // Ties are broken by row index, so the comparator is a strict order and each sort gives one
    // result.
    std::sort(rowsToSort.begin(), rowsToSort.end(),
              [this](std::uint32_t a, std::uint32_t b) { return rowBefore(a, b); });
}

void ResultModel::sort(int column, Qt::SortOrder sortOrder) {
    // Nothing can be sorted before a list is set.
    if (!files)
        return;
    if (column == SizeColumn) {
        // Every row's size first, taken off this thread; the sort follows when they are in.
        for (int row = 0; row < announced; ++row)
            sizeOf(fileOf(row));
        // When every size is already known, the sort runs at once.
        if (takingSizes()) {
            pendingSortColumn = column;
            pendingSortOrder = sortOrder;
            return;
        }
    }
    // A sort on any column replaces a size sort that is still waiting.
    pendingSortColumn = -1;
    sortNow(column, sortOrder);
}

void ResultModel::sortNow(int column, Qt::SortOrder sortOrder) {
    // A column out of range, such as -1, means the search's order.
    sortColumn_ = column < 0 || column > FullPathColumn ? -1 : column;
    sortOrder_ = sortOrder;
    std::vector<std::uint32_t> newOrder; // empty: the search's order
    if (sortColumn_ >= 0) {
        newOrder.resize(static_cast<std::size_t>(announced));
        std::iota(newOrder.begin(), newOrder.end(), 0u);
        sortRows(newOrder);
    }
    reorder(std::move(newOrder));
}

QStringList ResultModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions ResultModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::LinkAction;
}

QMimeData* ResultModel::mimeData(const QModelIndexList& indexes) const {
    // A selection gives one index per column, so each row is added only once.
    std::vector<int> seen;
    std::vector<std::string> paths;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || std::find(seen.begin(), seen.end(), index.row()) != seen.end())
            continue;
        seen.push_back(index.row());
        paths.push_back(fullPath(index.row()));
    }
    if (paths.empty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/uri-list"), UriList(paths));
    return mime;
}

QByteArray ResultModel::UriList(const std::vector<std::string>& paths) {
    QByteArray list;
    for (const std::string& path : paths) {
        const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
        list += "file://" + bytes.toPercentEncoding("/") + "\r\n";
    }
    return list;
}

QString ResultModel::CaptionText(const std::string& fullPath, std::size_t rootLength) {
    // A rootLength past the end of the path is clamped, which leaves the caption as "..".
    const std::size_t start = rootLength < fullPath.size() ? rootLength : fullPath.size();
    return QStringLiteral("..") + PathDisplayText(std::string_view(fullPath).substr(start));
}

QString ResultModel::SizeText(std::int64_t size) {
    // The value is always size/1024 plus one. For example, 0 and 1023 bytes give "1 KB", and 1024
    // gives "2 KB".
    return QString::number(size / 1024 + 1) + QStringLiteral(" KB");
}
