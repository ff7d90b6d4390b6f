// SPDX-License-Identifier: GPL-3.0-or-later
// The search on its own thread: the window shows it and never waits for it, whatever holds it.
// Each test holds the run on its own thread where a stuck read would (before a file's test),
// through a gate the test opens.

#include "RunGate.h"
#include "SearchWindowFixture.h"
#include "engine/SearchRun.h"
#include "ui/About.h"
#include "ui/Forms.h"
#include "ui/SearchThread.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <memory>

class TestSearchThread : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    void init() { openWindow(); }
    void cleanup() {
        closeWindow();
        if (gate)
            gate->release();
        gate.reset();
    }

    void cancelWhileTheRunIsHeldReturnsToIdleAtOnce() {
        files("a", 3, "needle");
        holdAt(1);
        startSearch(tree->path(), "needle");
        QTRY_VERIFY(gate->holding);
        // The window handles input while its run is held.
        auto* keys = Child<QLineEdit>(frmMain, "txtKey");
        QTest::keyClicks(keys, "xyz");
        QCOMPARE(keys->text(), QStringLiteral("needlexyz"));

        cancel->click();
        QTRY_VERIFY(!frmMain->searchRunning());
        QVERIFY(gate->holding); // nothing waited for the held run
        QVERIFY(find->isEnabled());
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(panel2->text(), QStringLiteral("取消"));
        QCOMPARE(panel0->text(), QStringLiteral("共有 3 个文件"));
        QVERIFY(Child<QProgressBar>(frmMain, "pBar")->isHidden());
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!frmMain->stopFlag);
        const int rows = model->rowCount();
        QCOMPARE(rows, 1);

        // What the run does once let go never shows.
        gate->release();
        QTRY_VERIFY(gate->passedAfterOpen == 1);
        QCoreApplication::processEvents();
        QCOMPARE(model->rowCount(), rows);
        QCOMPARE(panel2->text(), QStringLiteral("取消"));
    }

    void closingTheWindowDoesNotWaitForAHeldRun() {
        files("a", 2, "needle");
        holdAt(0);
        startSearch(tree->path(), "needle");
        QTRY_VERIFY(gate->holding);
        frmMain->close();
        DestroyForms();
        QVERIFY(gate->holding); // the window is gone, its run still held
        gate->release();
        QTRY_VERIFY(gate->passedAfterOpen == 1);
    }

    // Cancel and Find while the old run is held: the new run searches the folder Find checked,
    // even when the box is edited before the new run starts, from clean panels.
    void findWhileAStoppedRunIsHeldSearchesTheCheckedFolder() {
        files("old/f", 3, "needle");
        files("new/g", 2, "needle");
        holdAt(0);
        startSearch(tree->filePath("old"), "needle");
        QTRY_VERIFY(gate->holding);
        cancel->click();
        TfrmMain::prepareSearch = nullptr;
        setFolder(tree->filePath("new"));
        find->click();
        QTRY_VERIFY(!find->isEnabled());
        QCOMPARE(panel0->text(), QString());
        QCOMPARE(panel1->text(), QString());
        QCOMPARE(panel2->text(), QStringLiteral("查找"));
        QVERIFY(cancel->isEnabled());
        setFolder(tree->filePath("old"));
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        QStringList paths = listedPaths();
        paths.sort();
        QCOMPARE(paths, QStringList({tree->filePath("new/g0.txt"), tree->filePath("new/g1.txt")}));
        QCOMPARE(panel0->text(), QStringLiteral("共有 2 个文件"));
        QCOMPARE(panel1->text(), QStringLiteral("其中 2 个文件批配关键字"));

        gate->release();
        QTRY_VERIFY(gate->passedAfterOpen == 1);
        QCoreApplication::processEvents();
        QCOMPARE(listedPaths().size(), 2);
    }

    void theFirstRowShowsWhileTheRunGoesOn() {
        files("a", 4, "needle");
        holdAt(1);
        startSearch(tree->path(), "needle");
        QTRY_VERIFY(gate->holding);
        QTRY_COMPARE(model->rowCount(), 1);
        QVERIFY(frmMain->searchRunning());
        QCOMPARE(panel1->text(), QStringLiteral("其中 1 个文件批配关键字"));
        gate->release();
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
    }

    // A modal window opened during a search (here About) no longer holds it: the run ends and
    // shows its end while the dialog is still open.
    void aSearchGoesOnBehindAModalWindow() {
        files("a", 3, "needle");
        holdAt(1);
        startSearch(tree->path(), "needle");
        QTRY_VERIFY(gate->holding);
        bool endedBehindTheDialog = false;
        QTimer::singleShot(0, frmAbout, [&] {
            gate->release();
            QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
            endedBehindTheDialog = frmAbout->isVisible();
            frmAbout->accept();
        });
        Child<QPushButton>(frmMain, "btnHelp")->click();
        QVERIFY(endedBehindTheDialog);
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        QCOMPARE(model->rowCount(), 3);
    }

    // A signal of the list while the window takes a run's last report may start another run (here
    // Cancel and Find, clicked when the rows arrive, and the window's events handled until the new
    // run is armed, as a modal window would): the old report stops there, and never ends the new
    // run with the old one's end.
    void aRunStartedWhileTheLastReportIsTakenIsNotEndedByIt() {
        files("a", 1, "needle");
        holdAt(0);
        startSearch(tree->path(), "needle");
        QTRY_VERIFY(gate->holding);
        bool restarted = false;
        QObject::connect(model, &QAbstractItemModel::rowsInserted, cancel, [&] {
            if (restarted)
                return;
            restarted = true;
            TfrmMain::prepareSearch = nullptr;
            cancel->click();
            find->click();
            QTRY_VERIFY(Child<QTimer>(frmMain, "Timer1")->isActive());
        });
        // The run ends while the window does not look: its row and its end come in one report.
        gate->release();
        QVERIFY(gate->waitForThreadEnd());
        QTRY_VERIFY(restarted);
        auto* timer = Child<QTimer>(frmMain, "Timer1");
        QVERIFY(timer->isActive());
        QVERIFY(!find->isEnabled());
        QVERIFY(cancel->isEnabled());
        QCOMPARE(panel2->text(), QStringLiteral("查找"));
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QVERIFY(!timer->isActive());
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        QCOMPARE(listedPaths(), QStringList({tree->filePath("a0.txt")}));
    }

    // The rows, their order and texts are those the engine gives for the same inputs.
    void rowsAreThoseOfTheEngine() {
        files("a", 30, "Needle");
        files("a/b", 20, "hay");
        files("c", 25, "needle hay");
        WriteFileBytes(tree->filePath("c/notes.log"), "NEEDLE");
        relationBox->setCurrentIndex(1);
        startSearch(tree->path(), "needle,HAY", "*.txt,*.log");
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());

        sorvane::SearchInputs inputs;
        inputs.folder = tree->path().toStdString();
        inputs.patterns = "*.txt,*.log";
        inputs.keywords = "needle,HAY";
        inputs.relation = 1;
        sorvane::SearchRun run(inputs);
        struct Passed final : sorvane::SearchSink {
            std::vector<std::size_t> files;
            bool stopRequested() const override { return false; }
            void passed(std::size_t index) override { files.push_back(index); }
        } sink;
        QVERIFY(run.Run(sink));
        QStringList expected;
        for (std::size_t index : sink.files)
            expected << QString::fromStdString(run.files()->fullPath(index));
        QCOMPARE(expected.size(), 76);
        QCOMPARE(listedPaths(), expected);
        QCOMPARE(panel0->text(), QStringLiteral("共有 76 个文件"));
        QCOMPARE(model->index(0, 0).data().toString(),
                 ".." + expected.first().mid(tree->path().size()));
    }

    // A Cancel before the timer fired: the run's thread is stopped before it begins, so it
    // cannot collect what it finds before the window tells it to stop.
    void aThreadStartedStoppedCollectsNothing() {
        files("a", 40, "needle");
        sorvane::SearchInputs inputs;
        inputs.folder = tree->path().toStdString();
        inputs.keywords = "needle";
        SearchThread thread(std::make_shared<sorvane::SearchRun>(inputs), true);
        SearchReport all; // what it reported, put together
        QTRY_VERIFY([&] {
            const SearchReport report = thread.take();
            if (report.collectionDone) {
                all.collectionDone = true;
                all.collectionCount = report.collectionCount;
            }
            all.passedCount += report.passedCount;
            if (report.finished) {
                all.finished = true;
                all.completed = report.completed;
            }
            return all.finished;
        }());
        QVERIFY(all.collectionDone);
        QCOMPARE(all.collectionCount, 0);
        QCOMPARE(all.passedCount, std::size_t{0});
        QVERIFY(!all.completed);
    }

private:
    // `count` files "<prefix>0.txt"... holding `text`.
    void files(const QString& prefix, int count, const QByteArray& text) {
        for (int i = 0; i < count; ++i)
            WriteFileBytes(tree->filePath(prefix + QString::number(i) + ".txt"), text);
    }
    // The next search runs on one thread and waits at the gate before testing file `index`.
    void holdAt(std::size_t index) {
        gate = std::make_shared<RunGate>();
        HoldSearchesAt(gate, index);
    }
    void setFolder(const QString& folder) {
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(folder);
    }
    void startSearch(const QString& folder, const QString& keys, const QString& patterns = {}) {
        setFolder(folder);
        Child<QLineEdit>(frmMain, "txtKey")->setText(keys);
        Child<QLineEdit>(frmMain, "txtFilter")->setText(patterns);
        find->click();
        QTRY_VERIFY(!find->isEnabled()); // once the folder's check has answered
    }

    std::shared_ptr<RunGate> gate;
};

QTEST_MAIN(TestSearchThread)
#include "tst_searchthread.moc"
