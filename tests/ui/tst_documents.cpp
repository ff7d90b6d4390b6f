// SPDX-License-Identifier: GPL-3.0-or-later
// Documents through the window: chkDocuments decides whether they are searched on their text and
// is remembered in settings.ini; the viewer shows a document's text, PDF page lines included and
// never highlighted.

#include "SearchWindowFixture.h"
#include "ViewerTestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>

class TestDocuments : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo::exists(made("stamp")),
                 "the documents are made by the ctest fixture make_documents");
    }
    void init() {
        openWindow();
        for (const char* name : {"report.docx", "manual.pdf", "plain.txt"})
            QVERIFY(QFile::copy(made(QStringLiteral("docs/") + name), tree->filePath(name)));
    }
    void cleanup() { closeWindow(); }

    void theCheckBoxIsCheckedAtFirstAndRemembered() {
        QCheckBox* box = Child<QCheckBox>(frmMain, "chkDocuments");
        QCOMPARE(box->text(), QStringLiteral("搜索文档内容"));
        QVERIFY(box->isChecked());
        box->setChecked(false);
        frmMain->close();
        QSettings ini(historyDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("search/documents")).toBool(), false);
        QFile history(historyDir.filePath(QStringLiteral("path.ini")));
        if (history.open(QIODevice::ReadOnly))
            QVERIFY(!history.readAll().contains("documents"));
        reopenWindow();
        QVERIFY(!Child<QCheckBox>(frmMain, "chkDocuments")->isChecked());
    }

    void documentsPassOnTheirTextOnlyWhenChecked_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("text") << true << "bodyword" << QStringList{"report.docx"};
        QTest::newRow("page") << true << "PAGESEVENWORD" << QStringList{"manual.pdf"};
        QTest::newRow("bytes") << false << "bodyword" << QStringList{};
        QTest::newRow("zip bytes") << false << "word/document.xml" << QStringList{"report.docx"};
    }
    void documentsPassOnTheirTextOnlyWhenChecked() {
        QFETCH(bool, checked);
        QFETCH(QString, keys);
        QFETCH(QStringList, expected);
        Child<QCheckBox>(frmMain, "chkDocuments")->setChecked(checked);
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree->path());
        Child<QLineEdit>(frmMain, "txtKey")->setText(keys);
        find->click();
        QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled() && !frmMain->searchRunning(), 60000);
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        QStringList names;
        for (const QString& path : listedPaths())
            names << QFileInfo(path).fileName();
        QCOMPARE(names, expected);
    }

    void theViewerShowsAPdfsPagesAndHighlightsNoPageLine() {
        TfrmText viewer;
        viewer.fileName = tree->filePath(QStringLiteral("manual.pdf")).toStdString();
        viewer.keyList = {"pagesevenword", "页"};
        ExecViewer(&viewer, [&] {
            const QStringList lines = ViewerLines(&viewer);
            const qsizetype seventh = lines.indexOf(QStringLiteral("—— 第 7 页 ——"));
            QVERIFY(seventh > 0);
            QCOMPARE(lines.first(), QStringLiteral("—— 第 1 页 ——"));
            const qsizetype eighth = lines.indexOf(QStringLiteral("—— 第 8 页 ——"));
            const qsizetype word =
                lines.indexOf(QStringLiteral("Page 7 of the manual. pagesevenword"));
            QVERIFY(seventh < word && word < eighth);
            const QStringList colours = ViewerBackgrounds(&viewer);
            QCOMPARE(colours[seventh], QString(lines[seventh].size(), QChar(u'.')));
            QCOMPARE(colours[word], QStringLiteral("......................0000000000000"));
            QCOMPARE(viewer.panel0->text(), ViewerCountText(1));
            QCOMPARE(viewer.windowTitle().contains(QStringLiteral("manual.pdf")), true);
        });
    }

    void theViewerShowsADocxsTextOrItsBytes_data() {
        QTest::addColumn<bool>("documents");
        QTest::addColumn<bool>("text");
        QTest::newRow("text") << true << true;
        QTest::newRow("bytes") << false << false;
    }
    void theViewerShowsADocxsTextOrItsBytes() {
        QFETCH(bool, documents);
        QFETCH(bool, text);
        TfrmText viewer;
        viewer.fileName = tree->filePath(QStringLiteral("report.docx")).toStdString();
        viewer.keyList = {"正文词"};
        viewer.documents = documents;
        ExecViewer(&viewer, [&] {
            const QStringList lines = ViewerLines(&viewer);
            QCOMPARE(lines.contains(QStringLiteral("The bodyword 正文词 of a report.")), text);
            QCOMPARE(lines.contains(QStringLiteral("headerword 页眉词")), text);
            QCOMPARE(viewer.panel0->text(), ViewerCountText(text ? 1 : 0));
        });
    }

private:
    static QString made(const QString& relative) {
        return QStringLiteral(SORVANE_DOCUMENTS_DIR "/") + relative;
    }
};

QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
