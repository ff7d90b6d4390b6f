// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the cache of documents' text: a search fills it under XDG_CACHE_HOME (the test's
// own, UiTestSupport.h); the context menu of chkDocuments shows its size, measured off the window
// thread, and empties it.

#include "SearchWindowFixture.h"
#include "engine/DocumentTextCache.h"
#include "ui/DocumentCacheMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

// Each test opens a window and copies two documents and a plain text file into its tree; the
// checks go through the window's search, the menu of chkDocuments and a cache opened on the same
// folder.
class TestDocumentCache : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The documents are built before the tests run, so a missing stamp fails the whole case at
        // the start.
        QVERIFY2(QFileInfo::exists(made("stamp")),
                 "the documents are made by the ctest fixture make_documents");
    }
    void init() {
        openWindow();
        for (const char* name : {"report.docx", "manual.pdf", "plain.txt"})
            QVERIFY(QFile::copy(made(QStringLiteral("docs/") + name), tree->filePath(name)));
    }
    void cleanup() { closeWindow(); }

    void sizeTexts_data() {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << 0ull << QStringLiteral("0 字节");
        // Sizes below 1024 are given in bytes (字节).
        QTest::newRow("bytes") << 1023ull << QStringLiteral("1023 字节");
        // 12595 / 1024 = 12.299…, shown as "12.3 KB".
        QTest::newRow("kilobytes") << 12595ull << QStringLiteral("12.3 KB");
        // 1572864 = 1.5 × 1048576, so "1.5 MB".
        QTest::newRow("megabytes") << 1572864ull << QStringLiteral("1.5 MB");
        QTest::newRow("gigabyte") << (1ull << 30) << QStringLiteral("1.0 GB");
    }
    void sizeTexts() {
        QFETCH(qulonglong, bytes);
        QFETCH(QString, text);
        QCOMPARE(DocumentCacheMenu::SizeText(bytes), text);
    }

    void aSearchFillsTheCacheAndTheMenuShowsItsSizeAndEmptiesIt() {
        const QString folder = QString::fromStdString(frmMain->documentCache->folder());
        QCOMPARE(folder, qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/sorvane"));
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree->path());
        Child<QLineEdit>(frmMain, "txtKey")->setText(QStringLiteral("bodyword"));
        find->click();
        // Up to 60 s, since extracting the documents' text can be slow.
        QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled() && !frmMain->searchRunning(), 60000);
        QCOMPARE(listedPaths().size(), 1);
        // Two documents, two entries; the text file is never kept.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);

        QCheckBox* box = Child<QCheckBox>(frmMain, "chkDocuments");
        QCOMPARE(box->contextMenuPolicy(), Qt::CustomContextMenu);
        // The custom context-menu policy sends right clicks through this signal, so emitting it
        // opens the menu as a right click would.
        emit box->customContextMenuRequested(QPoint(5, 5));
        auto* menu = Child<DocumentCacheMenu>(frmMain, "mnuDocumentCache");
        QAction* clear = menu->actClearDocumentCache;
        // The size is measured off the window thread, so the caption is read only after the menu
        // stops being busy.
        QTRY_VERIFY(!menu->busy());
        // A second cache on the same folder gives the size the caption should show.
        const sorvane::DocumentTextCache cache(folder.toStdString());
        const std::uint64_t size = cache.DiskSize();
        QVERIFY(size > 0);
        QCOMPARE(clear->text(),
                 QStringLiteral("清除文档缓存（") + DocumentCacheMenu::SizeText(size) + u'）');
        QVERIFY(clear->isEnabled());

        clear->trigger();
        // Clearing also runs off the window thread; afterwards the folder is empty, the caption
        // shows 0 bytes and the action is disabled.
        QTRY_VERIFY(!menu->busy());
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0);
        QCOMPARE(clear->text(), QStringLiteral("清除文档缓存（0 字节）"));
        QVERIFY(!clear->isEnabled());
        menu->close();
    }

private:
    static QString made(const QString& relative) {
        // The macro is a string literal, so it joins "/" at compile time.
        return QStringLiteral(SORVANE_DOCUMENTS_DIR "/") + relative;
    }
};

QTEST_MAIN(TestDocumentCache)
#include "tst_documentcache.moc"
