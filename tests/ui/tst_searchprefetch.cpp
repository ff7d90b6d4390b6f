// SPDX-License-Identifier: GPL-3.0-or-later
// The window's search while worker threads read the files ahead of it: what the user sees is
// what the run on one thread shows.

#include "SearchWindowFixture.h"
#include "engine/FileCollection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <thread>

class TestSearchPrefetch : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // The relation is switched as soon as the first row shows; the run waits before the file
    // after that row until the window has switched it. The workers have by then read files ahead
    // under the first relation; every file after the first row must still be judged by the second.
    void relationChangedDuringTheRunHoldsForTheFilesAfterIt_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("allThenAny") << 0 << 1;
        QTest::newRow("anyThenAll") << 1 << 0;
    }
    void relationChangedDuringTheRunHoldsForTheFilesAfterIt() {
        QFETCH(int, first);
        QFETCH(int, second);
        for (int i = 0; i < 1500; ++i) {
            const QString number = QStringLiteral("%1").arg(i, 5, 10, QChar('0'));
            WriteFileBytes(tree->filePath("both" + number), "alpha hay beta");
            WriteFileBytes(tree->filePath("one" + number), "alpha hay");
        }
        // The files in the order of the list: the first that passes the first relation is the
        // first row, and after it each file passes or fails by the second.
        sorvane::NoHooks hooks;
        sorvane::FileList files;
        sorvane::CollectFiles(tree->path().toStdString(), "*", 0, files, hooks);
        auto passes = [&](std::size_t i, int relation) {
            return files.name(i).starts_with("both") || relation != 0;
        };
        QStringList expected;
        std::size_t firstRow = files.size();
        for (std::size_t i = 0; i < files.size(); ++i)
            if (passes(i, expected.isEmpty() ? first : second)) {
                if (expected.isEmpty())
                    firstRow = i;
                expected << QString::fromStdString(files.fullPath(i));
            }

        std::atomic<bool> switched{false};
        TfrmMain::prepareSearch = [&](sorvane::SearchInputs& inputs) {
            inputs.beforeTest = [&, firstRow](std::size_t index) {
                for (int wait = 0; index == firstRow + 1 && !switched && wait < 2000; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
        };
        relationBox->setCurrentIndex(first);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, relationBox, [&] {
            relationBox->setCurrentIndex(second);
            switched = true;
        });
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree->path());
        Child<QLineEdit>(frmMain, "txtKey")->setText(QStringLiteral("Alpha,BETA"));
        find->click();
        QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled() && !frmMain->searchRunning(), 30000);
        TfrmMain::prepareSearch = nullptr;
        QVERIFY(switched);
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        const QStringList listed = listedPaths();
        QCOMPARE(listed.size(), expected.size());
        QCOMPARE(listed, expected);
        QCOMPARE(panel1->text(), QStringLiteral("其中 %1 个文件批配关键字").arg(expected.size()));
    }
};

QTEST_MAIN(TestSearchPrefetch)
#include "tst_searchprefetch.moc"
