// SPDX-License-Identifier: GPL-3.0-or-later
// The pane of matching lines under the result list: the current row's lines that hold a keyword,
// found on a thread of their own, the viewer opened at one of them, and the window that grows
// with the room the user gives it.

#include "SearchWindowFixture.h"
#include "ViewerTestSupport.h"
#include "engine/TextEncoding.h"
#include "ui/MatchLineLookup.h"
#include "ui/MatchLineModel.h"
#include "ui/MatchLineView.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

using sorvane::ui::TextPosition;
using sorvane::ui::TextView;

namespace {

// Holds the lookups of one file at the start of their thread until opened; it opens by itself
// after a minute so that no fault can hang the tests.
struct Gate {
    // The mutex guards open; waiting threads sleep on opened until release sets it.
    std::mutex mutex;
    std::condition_variable opened;
    // Only release sets open and nothing clears it, so after a release every later wait returns at
    // once.
    bool open = false;
    // holding counts threads inside wait right now and passed counts those that have left it, so a
    // test can tell held lookups apart from finished ones.
    std::atomic<int> holding{0};
    std::atomic<int> passed{0};

    // Waits until open is set or one minute passes, whichever comes first; either way holding
    // drops and passed rises on the way out.
    void wait() {
        std::unique_lock lock(mutex);
        ++holding;
        opened.wait_for(lock, std::chrono::minutes(1), [this] { return open; });
        --holding;
        ++passed;
    }
    // open is set under the lock before notify_all, so a waiter that has just checked the
    // predicate cannot sleep through the release.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

// Builds UTF-16 LE with the FF FE mark, each UTF-16 unit low byte first; for example 中 (U+4E2D)
// becomes 2D 4E.
QByteArray Utf16Le(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

// Returns an empty array when GB18030 encoding fails; the data-driven test rejects an empty row
// with QVERIFY.
QByteArray Gbk(const QString& text) {
    std::string out;
    if (!sorvane::EncodeFromUtf8(sorvane::TextEncoding::Gb18030, text.toStdString(), out))
        return {};
    return QByteArray::fromStdString(out);
}

// The triples of a row's runs.
QList<int> Runs(MatchLineModel* model, int row) {
    // RunsRole holds a flat list of (start, length, keyword index) triples; for "BETA and KEY 四"
    // the list {9,3,0, 0,4,1} is KEY at 9 under keyword 0 and BETA at 0 under keyword 1, ordered
    // by keyword, not by position.
    return model->index(row, MatchLineModel::TextColumn)
        .data(MatchLineModel::RunsRole)
        .value<QList<int>>();
}

} // namespace

// The fixture is a private base, and its window, result model, scratch tree and Find button are
// used directly as members.
class TestMatchLines : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    // settings.ini is deleted because theSizeAndThePaneAreRememberedBesideTheHistory writes the
    // window size and pane height there.
    void init() {
        // Each test starts as at a first start.
        QFile::remove(historyDir.filePath(QStringLiteral("settings.ini")));
        openWindow();
        bindControls();
    }
    void cleanup() {
        // Clearing the hook lets later tests read without waiting; releasing the gate frees
        // lookups still held, so they return now instead of after the minute.
        MatchLineLookup::beforeRead = nullptr;
        closeWindow();
        if (gate)
            gate->release();
        gate.reset();
    }

    void linesHoldingAKeywordWithNumbersAndColouredRuns_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QString text =
            QStringLiteral("第一行 one\r\nkey 第二行\r\nthree\r\nBETA and KEY 四\r\n");
        QTest::newRow("utf-8") << text.toUtf8();
        QTest::newRow("gbk") << Gbk(text);
        QTest::newRow("utf-16") << Utf16Le(text);
        // mid(2) drops the FF FE mark, so this row checks that UTF-16 is recognised without it.
        QTest::newRow("utf-16 without mark") << Utf16Le(text).mid(2);
    }
    void linesHoldingAKeywordWithNumbersAndColouredRuns() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!bytes.isEmpty());
        WriteFileBytes(tree->filePath("f.txt"), bytes);
        frmMain->show();
        search("key,beta");
        selectRow(0);
        // matchingLines stays true while a lookup runs, so the wait ends once the current row's
        // lines have arrived.
        QTRY_VERIFY(!frmMain->matchingLines());
        QCOMPARE(matches->rowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("2"));
        QCOMPARE(cell(0, 1), QStringLiteral("key 第二行"));
        // "key" starts the line: start 0, length 3, keyword 0.
        QCOMPARE(Runs(matches, 0), (QList<int>{0, 3, 0}));
        QCOMPARE(cell(1, 0), QStringLiteral("4"));
        QCOMPARE(cell(1, 1), QStringLiteral("BETA and KEY 四"));
        QCOMPARE(Runs(matches, 1), (QList<int>{9, 3, 0, 0, 4, 1}));
        QCOMPARE(lvMatch->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("行"));
        QCOMPARE(lvMatch->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("内容"));

        // Each occurrence is drawn on its keyword's colour in the viewer.
        frmMain->resize(600, 480);
        QTRY_VERIFY(
            lvMatch->viewport()->rect().contains(lvMatch->visualRect(matches->index(1, 1))));
        const QImage shot = lvMatch->viewport()->grab().toImage();
        // One rectangle per run of row 1, in the runs' order: KEY first, then BETA.
        const std::vector<QRect> rects = lvMatch->runRects(1);
        QCOMPARE(rects.size(), std::size_t{2});
        const QColor colors[] = {frmText->highlightColors[0], frmText->highlightColors[1]};
        // A share of exactly 0.0 for the other keyword's colour shows the two highlights do not
        // bleed into each other's rectangles.
        QCOMPARE(ShareOf(shot, rects[0], colors[1]), 0.0);
        QVERIFY2(ShareOf(shot, rects[0], colors[0]) > 0.3, "KEY on the first keyword's colour");
        QVERIFY2(ShareOf(shot, rects[1], colors[1]) > 0.3, "BETA on the second keyword's colour");
        QCOMPARE(ShareOf(shot, rects[1], colors[0]), 0.0);
    }

    void fiveThousandLinesShowAThousandAndCountTheRest() {
        QByteArray text;
        for (int i = 1; i <= 5000; ++i)
            text += "line " + QByteArray::number(i) + " key\nother\n";
        WriteFileBytes(tree->filePath("many.txt"), text);
        search("key");
        selectRow(0);
        QTRY_VERIFY(!frmMain->matchingLines());
        QCOMPARE(matches->rowCount(), 1001);
        QCOMPARE(cell(999, 0), QStringLiteral("1999"));
        QCOMPARE(cell(999, 1), QStringLiteral("line 1000 key"));
        QCOMPARE(cell(1000, 0), QString());
        QCOMPARE(cell(1000, 1), QStringLiteral("……另有 4000 行未列出"));
        // The note row is not selectable, so it cannot be activated like a matching line.
        QVERIFY(!(matches->flags(matches->index(1000, 1)) & Qt::ItemIsSelectable));
    }

    // The 2003-character line is cut to kShownUnits units around KEY, with "…" added at each end,
    // hence the size plus 2.
    void aLongLineIsCutAroundItsFirstOccurrence() {
        const QByteArray line = QByteArray(1000, 'a') + "KEY" + QByteArray(1000, 'b');
        WriteFileBytes(tree->filePath("long.txt"), line + "\n");
        search("key");
        selectRow(0);
        QTRY_VERIFY(!frmMain->matchingLines());
        QCOMPARE(matches->rowCount(), 1);
        const QString shown = cell(0, 1);
        QVERIFY(shown.startsWith(QStringLiteral("…a")));
        QVERIFY(shown.endsWith(QStringLiteral("b…")));
        QCOMPARE(shown.size(), MatchLineLookup::kShownUnits + 2);
        const QList<int> runs = Runs(matches, 0);
        // Three entries mean exactly one run, and its start is counted in the cut text, including
        // the leading "…".
        QCOMPARE(runs.size(), 3);
        QCOMPARE(shown.mid(runs[0], runs[1]), QStringLiteral("KEY"));
    }

    // Enter on a line opens the viewer with that line on screen and its first occurrence
    // selected; F3 goes on to the next occurrence from there.
    void activatingALineOpensTheViewerAtIt() {
        QByteArray text;
        for (int i = 1; i <= 300; ++i)
            text += i == 150   ? "the NEEDLE and a needle\n"
                    : i == 180 ? "needle again\n"
                               : "hay " + QByteArray::number(i) + "\n";
        WriteFileBytes(tree->filePath("hay.txt"), text);
        search("needle");
        selectRow(0);
        QTRY_VERIFY(!frmMain->matchingLines());
        QCOMPARE(cell(0, 0), QStringLiteral("150"));
        lvMatch->setFocus();
        lvMatch->setCurrentIndex(matches->index(0, 0));
        bool checked = false;
        // The viewer is modal, so the key press below blocks in its loop; this zero-delay timer
        // fires inside that loop and checks the viewer there.
        QTimer::singleShot(0, frmText, [&] {
            QTRY_VERIFY(frmText->isVisible() && !frmText->loading());
            TextView* view = frmText->rveInfo;
            QCOMPARE(view->caret().line, 149);
            QCOMPARE(view->SelectedText(), QStringLiteral("NEEDLE"));
            QVERIFY(view->viewport()->rect().intersects(view->CharacterRect(view->caret())));
            QTest::keyClick(view, Qt::Key_F3);
            // F3 selects the needle at columns 17 to 22 and leaves the caret at its end, column
            // 23.
            QCOMPARE(view->caret(), (TextPosition{149, 23}));
            QCOMPARE(view->SelectedText(), QStringLiteral("needle"));
            checked = true;
            frmText->reject();
        });
        QTest::keyClick(lvMatch, Qt::Key_Return);
        // checked proves the lambda ran through every check before reject ended the modal loop.
        QVERIFY(checked);
        // startLine is back at -1 once the viewer has closed.
        QCOMPARE(frmText->startLine, -1);
    }

    // While the first row's lines are held where a stuck read would hold them, the user moves
    // through 100 rows: the window takes every key, and only the last row's lines are shown.
    void movingQuicklyShowsOnlyTheLastRowsLines() {
        // The rows' order is not assumed, so the last row's path is taken from the model and its
        // line number from the file name.
        for (int i = 0; i < 100; ++i)
            WriteFileBytes(tree->filePath(QStringLiteral("f%1.txt").arg(i, 3, 10, QChar(u'0'))),
                           "hay\nneedle " + QByteArray::number(i) + "\n");
        search("needle");
        QCOMPARE(model->rowCount(), 100);
        const std::string last = model->fullPath(99);
        // "f071.txt" holds "needle 71".
        const QString lastLine =
            QStringLiteral("needle %1")
                .arg(QString::fromStdString(last).section(u'/', -1).mid(1, 3).toInt());
        gate = std::make_shared<Gate>();
        // Lookups of every path except the last row's block in the gate, so only the last row's
        // lookup can finish while the rows are being passed over.
        MatchLineLookup::beforeRead = [held = gate, last](const std::string& path) {
            if (path != last)
                held->wait();
        };
        QStringList shown;
        // Every inserted row is recorded, so lines from any passed-over row would appear in shown.
        connect(matches, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex&, int from, int to) {
                    for (int row = from; row <= to; ++row)
                        shown << cell(row, 1);
                });
        lvFile->setFocus();
        selectRow(0);
        // Moving starts only once row 0's lookup is held, so lookups are in flight while the keys
        // arrive.
        QTRY_COMPARE(gate->holding.load(), 1);
        for (int i = 1; i < 100; ++i)
            QTest::keyClick(lvFile, Qt::Key_Down);
        QCOMPARE(lvFile->currentIndex().row(), 99);
        QTRY_VERIFY(!frmMain->matchingLines());
        QCOMPARE(shown, QStringList{lastLine});
        // The lookups of the rows passed over are still held where a stuck read would be.
        QTRY_COMPARE(gate->holding.load(), 99);
        gate->release();
        // After the release all 99 lookups finish; processEvents delivers anything they queued,
        // and shown staying the same means their results were dropped.
        QTRY_COMPARE(gate->passed.load(), 99);
        QCoreApplication::processEvents();
        QCOMPARE(shown, QStringList{lastLine});
        QCOMPARE(matches->rowCount(), 1);
    }

    void aChangedOrVanishedFileShowsAMessageAndNoLines() {
        WriteFileBytes(tree->filePath("a.txt"), "key\n");
        WriteFileBytes(tree->filePath("b.txt"), "key\n");
        WriteFileBytes(tree->filePath("c.txt"), "key\n");
        search("key");
        QCOMPARE(model->rowCount(), 3);
        // Written an hour after the search.
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, model->fullPath(1).c_str(), times, 0), 0);
        QVERIFY(QFile::remove(QString::fromStdString(model->fullPath(2))));

        const QString expected[] = {QString(), QStringLiteral("文件在查找后已改变"),
                                    QStringLiteral("文件已不存在")};
        // Row 0 is visited again last, so the pane must recover after the two error rows.
        for (int row : {0, 1, 2, 0}) {
            selectRow(row);
            QTRY_VERIFY(!frmMain->matchingLines());
            QCOMPARE(lvMatch->message(), expected[row]);
            QCOMPARE(matches->rowCount(), row == 0 ? 1 : 0);
        }
    }

    void withoutKeywordsOrACurrentRowThePaneIsEmpty() {
        WriteFileBytes(tree->filePath("a.txt"), "key\n");
        // An empty key gives a search without keywords, so no lookup runs and matchingLines is
        // false at once.
        search("");
        selectRow(0);
        QVERIFY(!frmMain->matchingLines());
        QCOMPARE(matches->rowCount(), 0);
        search("key");
        // The new search leaves no current row, so the pane stays empty until a row is selected.
        QVERIFY(!lvFile->currentIndex().isValid());
        QCOMPARE(matches->rowCount(), 0);
        selectRow(0);
        QTRY_COMPARE(matches->rowCount(), 1);
        find->click(); // a new search empties the list and the pane
        QTRY_COMPARE(matches->rowCount(), 0);
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
    }

    // At the designed size the pane takes a third of the list at most; a larger window gives the
    // list and the pane the room, widens the inputs and keeps the buttons in their corners.
    void theWindowGrowsWithItsListAndPane() {
        // The window must not shrink below the designed width, while its height may.
        frmMain->show();
        QCOMPARE(frmMain->size(), QSize(366, 272));
        QCOMPARE(frmMain->minimumSize().width(), 366);
        QVERIFY(frmMain->minimumSize().height() <= 272);
        QVERIFY(lvMatch->height() > 0);
        QVERIFY2(lvMatch->height() <= lvFile->height() / 3,
                 qPrintable(QStringLiteral("%1 %2").arg(lvMatch->height()).arg(lvFile->height())));
        const QRect key = Child<QWidget>(frmMain, "txtKey")->geometry();
        const QRect path = Child<QWidget>(frmMain, "cmbPath")->geometry();
        const QRect findButton = find->geometry();
        const QRect help = Child<QWidget>(frmMain, "btnHelp")->geometry();
        const QRect ref = relationBox->geometry();
        const int listAndPane = lvFile->height() + lvMatch->height();

        frmMain->resize(566, 472);
        // The window grew by 200 in each direction: Find moves with the bottom-right corner, Help
        // only down, the inputs widen and the relation box shifts right.
        QTRY_COMPARE(find->geometry(), findButton.translated(200, 200));
        QCOMPARE(Child<QWidget>(frmMain, "btnHelp")->geometry(), help.translated(0, 200));
        QCOMPARE(Child<QWidget>(frmMain, "txtKey")->geometry(), key.adjusted(0, 0, 200, 0));
        QCOMPARE(Child<QWidget>(frmMain, "cmbPath")->geometry(), path.adjusted(0, 0, 200, 0));
        QCOMPARE(relationBox->geometry(), ref.translated(200, 0));
        // The status bar spans the full 566-pixel width along the bottom: 472 − 19 = 453.
        QCOMPARE(Child<QStatusBar>(frmMain, "StatusBar1")->geometry(), QRect(0, 453, 566, 19));
        // All 200 extra pixels of height go to the list and the pane together.
        QCOMPARE(lvFile->height() + lvMatch->height(), listAndPane + 200);
        QCOMPARE(lvFile->width(), 561);

        // The pane can be collapsed to nothing.
        splitter->setSizes({400, 0});
        QCOMPARE(lvMatch->height(), 0);
    }

    void theSizeAndThePaneAreRememberedBesideTheHistory() {
        frmMain->show();
        frmMain->resize(500, 400);
        QTRY_COMPARE(frmMain->size(), QSize(500, 400));
        // The pane asks for 120 pixels and the list takes the rest of the splitter.
        splitter->setSizes({splitter->height() - 5 - 120, 120});
        QCOMPARE(lvMatch->height(), 120);
        frmMain->close();
        reopenWindow();
        bindControls();
        frmMain->show();
        QCOMPARE(frmMain->size(), QSize(500, 400));
        QCOMPARE(lvMatch->height(), 120);
        // The size and pane height are stored in settings.ini, and path.ini must not contain
        // "window".
        QVERIFY(QFile::exists(historyDir.filePath(QStringLiteral("settings.ini"))));
        QFile history(historyDir.filePath(QStringLiteral("path.ini")));
        if (history.open(QIODevice::ReadOnly))
            QVERIFY(!history.readAll().contains("window"));

        // Collapsing the pane to zero is remembered as well and restored on the next opening.
        splitter->setSizes({splitter->height(), 0});
        frmMain->close();
        reopenWindow();
        bindControls();
        frmMain->show();
        QCOMPARE(lvMatch->height(), 0);
    }

private:
    // Reopening creates a new window, so these pointers have to be fetched again after each
    // reopenWindow.
    void bindControls() {
        lvFile = Child<QTreeView>(frmMain, "lvFile");
        lvMatch = Child<MatchLineView>(frmMain, "lvMatch");
        splitter = Child<QSplitter>(frmMain, "splMatch");
        matches = frmMain->matchLineModel();
    }
    // A search of the scratch folder for `keys`, to its end.
    void search(const QString& keys) {
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree->path());
        Child<QLineEdit>(frmMain, "txtKey")->setText(keys);
        find->click();
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
    }
    void selectRow(int row) { lvFile->setCurrentIndex(model->index(row, 0)); }
    QString cell(int row, int column) const {
        return matches->index(row, column).data().toString();
    }
    // The share of the pixels of `rect` in `image` that have `color`.
    static double ShareOf(const QImage& image, const QRect& rect, const QColor& color) {
        int same = 0;
        int all = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                if (!image.rect().contains(x, y))
                    continue;
                ++all;
                same += image.pixelColor(x, y).rgb() == color.rgb();
            }
        return all ? static_cast<double>(same) / all : 0.0;
    }

    // These point into the current window and are valid only until it closes, which is why
    // bindControls refreshes them.
    QTreeView* lvFile = nullptr;
    MatchLineView* lvMatch = nullptr;
    QSplitter* splitter = nullptr;
    MatchLineModel* matches = nullptr;
    // Shared with the beforeRead hook, which keeps its own copy of the pointer.
    std::shared_ptr<Gate> gate;
};

QTEST_MAIN(TestMatchLines)
#include "tst_matchlines.moc"
