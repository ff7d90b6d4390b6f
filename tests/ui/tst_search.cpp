// SPDX-License-Identifier: GPL-3.0-or-later
// A search driven through the main window's controls, on folders the tests build.

#include "RunGate.h"
#include "SearchWindowFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>

// Each test function runs in a window opened by init and closed by cleanup.
class TestSearchRun : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void withoutKeywordsEveryFileIsListed() {
        file("a.txt", "x");
        file("sub/b.log", "y");
        file(".hidden", "z");
        // With no keywords and no patterns, every file is collected, a dot-file included.
        search(tree->path(), "", "");
        QCOMPARE(panel0->text(), QStringLiteral("共有 3 个文件"));
        QCOMPARE(panel1->text(), QStringLiteral("其中 3 个文件批配关键字"));
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        // The root's own files (in the folder's listing order) come before its sub-folder's.
        QStringList paths = listedPaths();
        QCOMPARE(paths.size(), 3);
        // The root's two files come in the folder's listing order, which is not fixed, so they are
        // compared only after sorting.
        QCOMPARE(paths.last(), tree->path() + "/sub/b.log");
        paths.removeLast();
        paths.sort();
        QCOMPARE(paths, QStringList({tree->path() + "/.hidden", tree->path() + "/a.txt"}));
        // Once a run is done, the progress bar is hidden, Find is enabled, Cancel is disabled and
        // no busy cursor is left.
        QVERIFY(Child<QProgressBar>(frmMain, "pBar")->isHidden());
        QVERIFY(find->isEnabled());
        QVERIFY(!cancel->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void relationAllAndAny_data() {
        QTest::addColumn<int>("relation");
        QTest::addColumn<QStringList>("expected");
        // The relation is the index set in cmbRef: 0 lists files holding all keywords, and 1 lists
        // files holding any.
        QTest::newRow("all") << 0 << QStringList{"both.txt"};
        QTest::newRow("any") << 1 << QStringList{"both.txt", "one.txt"};
    }
    void relationAllAndAny() {
        QFETCH(int, relation);
        QFETCH(QStringList, expected);
        // The keys "ALPHA,beta" match "Alpha and BETA", so matching ignores case. both.txt holds
        // both keys, one.txt holds one and none.txt holds neither.
        file("both.txt", "Alpha and BETA");
        file("one.txt", "only alpha");
        file("none.txt", "nothing");
        Child<QComboBox>(frmMain, "cmbRef")->setCurrentIndex(relation);
        search(tree->path(), "ALPHA,beta", "*.txt");
        QCOMPARE(listedNames(), expected);
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
    }

    void noFileMatchingThePatterns() {
        file("a.txt", "x");
        // No file matches the pattern, so no file is collected and the second panel stays empty.
        search(tree->path(), "", "*.doc");
        QCOMPARE(panel0->text(), QStringLiteral("没有找到匹配的文件"));
        QCOMPARE(panel1->text(), QString());
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        QCOMPARE(panel0->width(), 140);
        QCOMPARE(panel1->width(), 195);
    }

    void filesCollectedButNonePassingTheKeywords() {
        file("a.txt", "hello");
        // The file is collected but fails the keyword, so the list stays empty while the first
        // panel still counts the file.
        search(tree->path(), "absent", "");
        QCOMPARE(panel0->text(), QStringLiteral("共有 1 个文件"));
        QCOMPARE(panel1->text(), QStringLiteral("没有找到批配关键字的文件"));
        QCOMPARE(panel0->width(), 100);
        QCOMPARE(panel1->width(), 235);
        QCOMPARE(model->rowCount(), 0);
    }

    void inputErrorsStopFindAndKeepThePreviousRows_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank") << QString("   ") << QStringLiteral("==路径不能为空!");
        QTest::newRow("missing") << QString("/no/such/folder/here")
                                 << QStringLiteral("==非法路径!");
    }
    void inputErrorsStopFindAndKeepThePreviousRows() {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        file("a.txt", "x");
        search(tree->path(), "", "");
        QCOMPARE(model->rowCount(), 1);
        // A rejected folder must not be added to the remembered folders.
        const std::size_t remembered = frmMain->pathList.size();

        setFolder(folder);
        find->click();
        QTRY_VERIFY(!frmMain->searchRunning()); // the folder's check has answered
        QCOMPARE(panel0->text(), message);
        QCOMPARE(panel2->text(), QStringLiteral("查找"));
        QCOMPARE(panel0->width(), 190);
        QCOMPARE(panel1->width(), 145);
        // The timer never starts, and the previous search's row stays in the list.
        QVERIFY(!Child<QTimer>(frmMain, "Timer1")->isActive());
        QVERIFY(find->isEnabled());
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(frmMain->pathList.size(), remembered);
    }

    void sizesAreShownInWholeKilobytesPlusOne() {
        // At size/1024 + 1 KB, 0 and 1023 bytes both show 1 KB, 1024 shows 2 KB and 2048 shows 3
        // KB.
        file("s0", QByteArray());
        file("s1023", QByteArray(1023, 'a'));
        file("s1024", QByteArray(1024, 'a'));
        file("s2048", QByteArray(2048, 'a'));
        search(tree->path(), "", "s*");
        // The sizes are taken off the window thread once their rows are asked for.
        auto sizes = [this] {
            QStringList texts;
            for (int row = 0; row < model->rowCount(); ++row)
                texts << model->index(row, 0).data().toString() + "=" +
                             model->index(row, 1).data().toString();
            texts.sort();
            return texts;
        };
        QTRY_COMPARE(sizes(), QStringList({"../s0=1 KB", "../s1023=1 KB", "../s1024=2 KB",
                                           "../s2048=3 KB"}));
    }

    // The folder is typed with capitals and the pattern is "*.TXT". A.txt is still listed, and
    // both the path and the remembered folder keep the folder as typed.
    void folderTypedWithCapitalsIsSearchedAsTyped() {
        file("Data/Sub/A.txt", "x");
        const QString root = tree->path() + "/Data";
        search(root, "", "*.TXT");
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("../Sub/A.txt"));
        QCOMPARE(QString::fromUtf8(model->fullPath(0)), root + "/Sub/A.txt");
        QCOMPARE(QString::fromStdString(frmMain->pathList.back()), root);
    }

    // Cancel comes while Timer1 is active, before it fires. Nothing is collected, and stopFlag is
    // cleared again afterwards.
    void cancelBeforeTheTimerFiresCollectsNothing() {
        file("a.txt", "x");
        setFolder(tree->path());
        find->click();
        QTRY_VERIFY(Child<QTimer>(frmMain, "Timer1")->isActive());
        QVERIFY(cancel->isEnabled());
        cancel->click();
        QVERIFY(find->isEnabled());
        QTRY_COMPARE(panel2->text(), QStringLiteral("取消"));
        QCOMPARE(panel0->text(), QStringLiteral("没有找到匹配的文件"));
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(!frmMain->stopFlag);
    }

    void cancelDuringTheTestingLoopKeepsTheRowsSoFar() {
        manyFiles(10);
        auto gate = std::make_shared<RunGate>();
        HoldSearchesAt(gate, 3);
        // The guard opens the gate even when a QTRY fails and leaves the test early, so the held
        // run is never left waiting.
        const auto opened = qScopeGuard([gate] { gate->release(); });
        startSearch(tree->path(), "needle");
        QTRY_VERIFY(gate->holding);
        // The run is held before file index 3, so files 0 to 2 have passed.
        QTRY_COMPARE(model->rowCount(), 3);
        cancel->click();
        gate->release();
        QTRY_COMPARE(panel2->text(), QStringLiteral("取消"));
        QVERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(panel1->text(), QStringLiteral("其中 3 个文件批配关键字"));
    }

    // The old run is held after 5 rows. Cancel and Find come in one turn with the hook cleared, so
    // the new run is not held and lists all 40 files.
    void findDuringTheUnwindingOfACancelledRunWaitsForIt() {
        const int total = manyFiles(40);
        auto gate = std::make_shared<RunGate>();
        HoldSearchesAt(gate, 5);
        const auto opened = qScopeGuard([gate] { gate->release(); });
        startSearch(tree->path(), "needle");
        QTRY_VERIFY(gate->holding);
        QTRY_COMPARE(model->rowCount(), 5);
        TfrmMain::prepareSearch = nullptr;
        // Both in one turn of the window, while the old run is held before its next file.
        cancel->click();
        find->click();
        QTRY_VERIFY(!find->isEnabled());
        QVERIFY(cancel->isEnabled());
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        gate->release();
        // Waits until the gate counts one pass after opening, then lets the window handle pending
        // events. Any late report of the old run would therefore reach the list before the rows
        // are counted, and a duplicate path would show its rows.
        QTRY_COMPARE(gate->passedAfterOpen.load(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(model->rowCount(), total);
        QStringList paths = listedPaths();
        paths.removeDuplicates();
        QCOMPARE(paths.size(), total);
        QCOMPARE(panel1->text(), QStringLiteral("其中 %1 个文件批配关键字").arg(total));
        QCOMPARE(frmMain->pathList.size(), std::size_t(1));
    }

    void sameFolderTwiceIsRememberedOnce() {
        file("a.txt", "x");
        search(tree->path(), "", "");
        // The same folder searched twice leaves one remembered entry and one item in the combo
        // box.
        search(tree->path(), "", "");
        auto* box = Child<QComboBox>(frmMain, "cmbPath");
        QCOMPARE(frmMain->pathList.size(), std::size_t(1));
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->itemText(0), tree->path());
    }

    void keywordsAreKeptForTheViewerAfterTheRun() {
        file("a.txt", "x");
        search(tree->path(), "Abc, D", "");
        // The keys are split on commas and lowercased. The space before "D" is kept, so the list
        // is {"abc", " d"}.
        QCOMPARE(frmMain->keyList, (sorvane::TextList{"abc", " d"}));
    }

private:
    void file(const QString& relative, const QByteArray& content) {
        WriteFileBytes(tree->filePath(relative), content);
    }
    int manyFiles(int count) {
        // Names run f00000 onward, each file holding "needle" once.
        for (int i = 0; i < count; ++i)
            file(QStringLiteral("f%1.txt").arg(i, 5, 10, QChar('0')), "hay needle hay");
        return count;
    }
    void setFolder(const QString& folder) {
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(folder);
    }
    // Returns once Find is disabled, which happens only after the folder check has answered.
    void startSearch(const QString& folder, const QString& keys, const QString& patterns = {}) {
        setFolder(folder);
        Child<QLineEdit>(frmMain, "txtKey")->setText(keys);
        Child<QLineEdit>(frmMain, "txtFilter")->setText(patterns);
        find->click();
        QTRY_VERIFY(!find->isEnabled()); // once the folder's check has answered
    }
    void search(const QString& folder, const QString& keys, const QString& patterns) {
        startSearch(folder, keys, patterns);
        // The wait allows up to 30 s for the run to end.
        QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled() && !frmMain->searchRunning(), 30000);
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
    }
    // The listed paths' file names, sorted so that comparisons do not depend on collection order.
    QStringList listedNames() const {
        QStringList names;
        for (const QString& path : listedPaths())
            names << QFileInfo(path).fileName();
        names.sort();
        return names;
    }
};

QTEST_MAIN(TestSearchRun)
#include "tst_search.moc"
