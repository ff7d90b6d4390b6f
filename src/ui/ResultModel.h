#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the result list: one per listed file, each a number into the search's collected
// files, which hold the paths (no second copy of any path). Rows are appended in batches, so that a
// million rows cost four bytes each beside the list they point into. A sort by a column is an
// order over the rows, until the next search. Sizes left for later are taken on a thread of their
// own (FileSizeTaker) when a row is first shown; the size cell is empty until then.

#include "engine/FileList.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileSizeTaker;

class ResultModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { CaptionColumn = 0, SizeColumn = 1, FullPathColumn = 2 };
    // Item data role that gives a row's full path as its true bytes (QByteArray).
    static constexpr int PathBytesRole = Qt::UserRole + 1;

    explicit ResultModel(QObject* parent = nullptr);
    ~ResultModel() override;

    // Removes every row and the order of a sort; `rootLength` is the number of path bytes the
    // captions leave out.
    void clear(std::size_t rootLength);
    // Removes every row; rows appended next are files of `files`, whose sizes left for later
    // (kSizeNotTaken) the model has taken off the window thread when a row is first shown, and
    // keeps there.
    void setFiles(std::shared_ptr<sorvane::FileList> files, std::size_t rootLength);
    // Queues a row for file `file` of the list; it becomes visible at the next flush().
    void append(std::uint32_t file);
    // Announces every queued row to the views.
    void flush();

    // Rows announced so far.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // By the caption (the path after the root) or the full path, ASCII letter case ignored, or by
    // size; equal rows keep the search's order. A sort by size waits for the sizes not yet taken.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The column the rows are sorted by, or -1 for the search's order.
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    // Dragged rows carry their files as a URI list (true bytes, percent-encoded).
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // The full path bytes of row `row` (announced or queued), in the order shown.
    std::string fullPath(int row) const;
    // Rows announced and queued.
    std::size_t totalRows() const { return rows.size(); }
    // Sizes asked for and not yet known (tests).
    bool takingSizes() const;

    // ".." + the path after the root, and "size / 1024 + 1 KB".
    static QString CaptionText(const std::string& fullPath, std::size_t rootLength);
    static QString SizeText(std::int64_t size);
    // The "text/uri-list" entry of the paths: one file URI a line, CR LF after each.
    static QByteArray UriList(const std::vector<std::string>& paths);

private:
    // The row shown at `place`, as a number into `rows`.
    std::uint32_t searchRow(int place) const;
    std::uint32_t fileOf(int row) const;
    // Shows the rows in `newOrder` (numbers into `rows`; empty: the search's order), the
    // selection and current row kept on their files.
    void reorder(std::vector<std::uint32_t> newOrder);
    // The file's size, or kSizeNotTaken while it is being taken (asked for the first time here).
    std::int64_t sizeOf(std::uint32_t file) const;
    void takeSizes();
    void sortNow(int column, Qt::SortOrder order);
    // True when row `a` (a number into `rows`) comes before row `b` in the order of the sort.
    bool rowBefore(std::uint32_t a, std::uint32_t b) const;
    void sortRows(std::vector<std::uint32_t>& rowsToSort) const;

    std::shared_ptr<sorvane::FileList> files;
    std::vector<std::uint32_t> rows; // files of the rows, in the search's order
    // When sorted: the rows in the order shown (numbers into `rows`); empty otherwise.
    std::vector<std::uint32_t> order;
    int announced = 0;
    std::size_t rootLength = 0;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    mutable std::string scratch; // a row's path, made for data()
    mutable std::unique_ptr<FileSizeTaker> sizeTaker;
    mutable QTimer sizeTimer;   // takes the sizes while some are being taken (started by data())
    int pendingSortColumn = -1; // a sort by size waiting for the sizes
    Qt::SortOrder pendingSortOrder = Qt::AscendingOrder;
};
