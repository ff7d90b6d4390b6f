// SPDX-License-Identifier: GPL-3.0-or-later
// The result list beyond the search's order: sorting by a column header, dragging rows out.

#include "SearchWindowFixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

// QtTest calls init before and cleanup after every test function, so each test gets a window
// opened by openWindow and closed by closeWindow.
class TestResultList : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void headerClicksSortAndReverseUntilTheNextSearch() {
        file("b.txt", 3000);
        file("A.txt", 10);
        file("c/a.txt", 5000);
        file("C.log", 1500);
        search();
        // The order the search gave, kept so the end of the test can show that a new search drops
        // the sort.
        const QStringList searchOrder = captions();

        // The names are chosen so that case-insensitive order differs from byte order. By bytes,
        // "../C.log" would come before "../b.txt". The expected rows are A, b, C.log, c/a, and '.'
        // sorts before '/'. A second click on the same header reverses that order.
        clickHeader(ResultModel::CaptionColumn);
        QCOMPARE(captions(), QStringList({"../A.txt", "../b.txt", "../C.log", "../c/a.txt"}));
        clickHeader(ResultModel::CaptionColumn);
        QCOMPARE(captions(), QStringList({"../c/a.txt", "../C.log", "../b.txt", "../A.txt"}));
        // By size once the sizes, taken off the window thread, are in.
        clickHeader(ResultModel::SizeColumn);
        // QTRY because the rows only reach their size order once the sizes have come in.
        QTRY_COMPARE(captions(), QStringList({"../A.txt", "../C.log", "../b.txt", "../c/a.txt"}));
        // Each size is its whole kilobytes plus one: 10 bytes gives 0+1 = 1 KB, 1500 gives 1+1 =
        // 2, 3000 gives 2+1 = 3, and 5000 gives 4+1 = 5.
        QCOMPARE(sizes(), QStringList({"1 KB", "2 KB", "3 KB", "5 KB"}));
        auto* header = Child<QTreeView>(frmMain, "lvFile")->header();
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), int(ResultModel::SizeColumn));
        // The hidden full path column sorts the same way as the captions.
        model->sort(ResultModel::FullPathColumn, Qt::AscendingOrder);
        QCOMPARE(captions(), QStringList({"../A.txt", "../b.txt", "../C.log", "../c/a.txt"}));
        // fullPath follows the sorted rows, so row 0 now maps to A.txt rather than to the search's
        // first file.
        QCOMPARE(QString::fromStdString(model->fullPath(0)), tree->filePath("A.txt"));

        // The files on disk are unchanged, so a new search must give back exactly the saved order,
        // with no indicator shown.
        search();
        QCOMPARE(captions(), searchOrder);
        QVERIFY(!header->isSortIndicatorShown());
    }

    // Rows that arrive while the list is sorted go to their places; the selected row stays.
    void rowsArrivingWhileSortedTakeTheirPlaces() {
        // Forty names f00 to f39 are written in a shuffled order. i*17 mod 40 visits each of 0 to
        // 39 once because 17 and 40 share no factor: i=1 gives f17 and i=2 gives f34. Sizes are 1
        // to 40 bytes.
        for (int i = 0; i < 40; ++i)
            file(QStringLiteral("f%1.txt").arg((i * 17) % 40, 2, 10, QChar('0')), i + 1);
        std::atomic<bool> sorted{false};
        // The run uses one thread. Before testing file index 10 it waits until the view has been
        // sorted, for at most 2000 × 10 ms, so later rows arrive into a sorted list.
        TfrmMain::prepareSearch = [&](sorvane::SearchInputs& inputs) {
            inputs.threads = 1;
            inputs.beforeTest = [&](std::size_t index) {
                for (int wait = 0; index == 10 && !sorted && wait < 2000; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
        };
        // The files hold only 'x' bytes, so the key "x" lets every one of them through.
        Child<QLineEdit>(frmMain, "txtKey")->setText(QStringLiteral("x"));
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree->path());
        find->click();
        // Rows 0 to 9 can arrive before the hold at index 10.
        QTRY_VERIFY(model->rowCount() >= 10);
        auto* view = Child<QTreeView>(frmMain, "lvFile");
        clickHeader(ResultModel::CaptionColumn);
        // Selects a row of the sorted list and remembers its caption; inserting the later rows
        // must not move the selection onto another file.
        view->setCurrentIndex(model->index(3, 0));
        const QString selected = view->currentIndex().data().toString();
        sorted = true;
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(model->rowCount(), 40);
        QStringList expected = captions();
        // QStringList::sort compares case-sensitively, which is enough here because every caption
        // is lowercase.
        expected.sort();
        QCOMPARE(captions(), expected);
        QCOMPARE(view->currentIndex().data().toString(), selected);
    }

    void draggedRowsCarryTheirFilesAsUris() {
        file("plain.txt", 1);
        file("with space #1.txt", 1);
        // Writing the name through Qt stores é as the bytes C3 A9, as the rename below shows.
        // ::rename then gives the file the single byte E9, a name that is not UTF-8.
        WriteFileBytes(tree->path() + "/" + QString::fromLatin1("caf") + QChar(0xE9), "x");
        const QByteArray latin1Name = tree->path().toUtf8() + "/caf\xE9";
        QVERIFY(::rename((tree->path().toUtf8() + "/caf\xC3\xA9").constData(),
                         latin1Name.constData()) == 0);
        search();
        QCOMPARE(model->rowCount(), 3);
        // Rows can be dragged, and text/uri-list is the only type offered.
        QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsDragEnabled);
        QCOMPARE(model->mimeTypes(), QStringList{"text/uri-list"});

        QModelIndexList rows;
        QByteArray expected;
        // Both columns of each row go in, yet expected names each file once, so mimeData must give
        // one URI per row.
        for (int row = 0; row < 3; ++row) {
            rows << model->index(row, 0) << model->index(row, 1);
            const QByteArray path = QByteArray::fromStdString(model->fullPath(row));
            expected += "file://" + path.toPercentEncoding("/") + "\r\n";
        }
        std::unique_ptr<QMimeData> mime(model->mimeData(rows));
        QVERIFY(mime);
        QCOMPARE(mime->data("text/uri-list"), expected);
        QVERIFY(expected.contains("caf%E9\r\n"));
        QVERIFY(expected.contains("with%20space%20%231.txt"));
        // Parsing the data back must give three URLs, and plain.txt's URL must equal Qt's own
        // local-file URL.
        const QList<QUrl> urls = mime->urls();
        QCOMPARE(urls.size(), 3);
        QVERIFY(urls.contains(QUrl::fromLocalFile(tree->filePath("plain.txt"))));
    }

    // A list of millions of rows reads every row from the collected files: order, paths and
    // captions as collected, names that are not UTF-8 shown with replacement characters.
    void millionsOfRowsKeepTheirOrderAndTexts() {
        // The list is built without the disk: 20000 folders × 100 files = 2,000,000 rows. Folder f
        // goes under d(f % 13), and every tenth name holds the byte FF, which is not UTF-8.
        auto files = std::make_shared<sorvane::FileList>();
        const std::string root = "/data/root";
        const std::uint32_t folders = 20000, perFolder = 100;
        for (std::uint32_t f = 0; f < folders; ++f) {
            files->AddFolder(root + "/d" + std::to_string(f % 13) + "/" + std::to_string(f));
            for (std::uint32_t k = 0; k < perFolder; ++k)
                files->AddFile("n" + std::to_string(k) + (k % 10 == 0 ? "\xFF.txt" : ".txt"),
                               sorvane::kSizeNotTaken);
        }
        // Row 12345 is folder 123 (123 % 13 = 6), file 45. Its path is /data/root/d6/123/n45.txt,
        // and its caption is "../d6/123/n45.txt", the path after root's length.
        model->setFiles(files, root.size());
        const std::uint32_t total = folders * perFolder;
        for (std::uint32_t i = 0; i < total; ++i)
            model->append(i);
        // The appended rows are only counted once flush has run.
        model->flush();
        QCOMPARE(model->rowCount(), int(total));
        auto expected = [&](std::uint32_t i) {
            return root + "/d" + std::to_string((i / perFolder) % 13) + "/" +
                   std::to_string(i / perFolder) + "/n" + std::to_string(i % perFolder) +
                   (i % 10 == 0 ? "\xFF.txt" : ".txt");
        };
        // Reports the first row whose path differs, so a wrong mapping fails with its row number.
        for (std::uint32_t i = 0; i < total; ++i)
            if (model->fullPath(int(i)) != expected(i))
                QFAIL(qPrintable(QStringLiteral("row %1 holds another path").arg(i)));
        // Row 1000000 is folder 10000 (10000 % 13 = 3), file 0, which has the FF name.
        for (std::uint32_t i : {0u, 1u, 12345u, 1000000u, total - 1}) {
            const QString caption = QString::fromUtf8(expected(i).substr(root.size()));
            QCOMPARE(model->index(int(i), ResultModel::CaptionColumn).data().toString(),
                     ".." + caption);
            // PathBytesRole gives the raw bytes, FF included, while the caption has gone through
            // fromUtf8.
            QCOMPARE(model->index(int(i), ResultModel::FullPathColumn)
                         .data(ResultModel::PathBytesRole)
                         .toByteArray()
                         .toStdString(),
                     expected(i));
        }
        // Row 0 is file n0, whose FF byte is shown as U+FFFD.
        QVERIFY(model->index(0, 0).data().toString().endsWith(QStringLiteral("/n0\uFFFD.txt")));
    }

private:
    void file(const QString& relative, int size) {
        // The file holds `size` bytes of 'x'.
        WriteFileBytes(tree->filePath(relative), QByteArray(size, 'x'));
    }
    // Searches the tree with whatever keys the key box holds. It waits until Find is enabled again
    // and the run is over, then expects the end text.
    void search() {
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree->path());
        find->click();
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
    }
    void clickHeader(int column) {
        auto* header = Child<QTreeView>(frmMain, "lvFile")->header();
        // Section positions are relative to the header's viewport, so the click lands 5 px inside
        // the section, at half the header's height.
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // The display texts of one column, in the list's current row order.
    QStringList column(int col) const {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, col).data().toString();
        return texts;
    }
    QStringList captions() const { return column(ResultModel::CaptionColumn); }
    QStringList sizes() const { return column(ResultModel::SizeColumn); }
};

// The .moc include is needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestResultList)
#include "tst_resultlist.moc"
