#pragma once
// The rows of the result list: one per listed file, appended in batches so that a million rows
// cost little more than the vector that holds them.

#include <QAbstractTableModel>
#include <cstdint>
#include <string>
#include <vector>

class ResultModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { CaptionColumn = 0, SizeColumn = 1, FullPathColumn = 2 };
    // Item data role that gives a row's full path as its true bytes (QByteArray).
    static constexpr int PathBytesRole = Qt::UserRole + 1;

    explicit ResultModel(QObject* parent = nullptr);

    // Removes every row; `rootLength` is the number of path bytes the captions leave out.
    void clear(std::size_t rootLength);
    // Queues a row; it becomes visible at the next flush(). A size of kSizeNotTaken is taken
    // from the file when the row is first shown.
    void append(std::string fullPath, std::int64_t size);
    // Announces every queued row to the views.
    void flush();

    // Rows announced so far.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The full path bytes of row `row` (announced or queued).
    const std::string& fullPath(int row) const {
        return rows[static_cast<std::size_t>(row)].fullPath;
    }
    // Rows announced and queued.
    std::size_t totalRows() const { return rows.size(); }

    // ".." + the path after the root, and "size / 1024 + 1 KB".
    static QString CaptionText(const std::string& fullPath, std::size_t rootLength);
    static QString SizeText(std::int64_t size);

private:
    struct Row {
        std::string fullPath;
        mutable std::int64_t size; // taken when first shown, when the search left it for later
    };
    std::int64_t sizeOf(const Row& row) const;
    std::vector<Row> rows;
    int announced = 0;
    std::size_t rootLength = 0;
};
