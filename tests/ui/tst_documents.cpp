// SPDX-License-Identifier: GPL-3.0-or-later
// Documents through the window: chkDocuments decides whether they are searched on their text and
// is remembered in settings.ini; the viewer shows a document's text, PDF page lines included and
// never highlighted; the pane of matching lines lists the lines of that text, a PDF's by page.

#include "SearchWindowFixture.h"
#include "ViewerTestSupport.h"
#include "ui/MatchLineModel.h"
#include "ui/MatchLineView.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTreeView>

// Each test opens a window, copies report.docx, manual.pdf and plain.txt into its tree, and
// searches through the window or opens a TfrmText viewer.
class TestDocuments : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The test stops at once if the prebuilt documents are absent.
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
        // On a fresh window the box starts checked.
        QVERIFY(box->isChecked());
        box->setChecked(false);
        // Closing the window writes its settings, so settings.ini is read only after the close.
        frmMain->close();
        QSettings ini(historyDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("search/documents")).toBool(), false);
        QFile history(historyDir.filePath(QStringLiteral("path.ini")));
        // path.ini may not exist; when it does, the setting must not have been written there.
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
        // Unchecked, a document is searched on its raw bytes: the compressed docx does not show
        // "bodyword", but its bytes hold the name of its inner entry "word/document.xml".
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
        // Names are compared in list order; plain.txt matches none of these keywords.
        QCOMPARE(names, expected);
    }

    void theViewerShowsAPdfsPagesAndHighlightsNoPageLine() {
        TfrmText viewer;
        viewer.fileName = tree->filePath(QStringLiteral("manual.pdf")).toStdString();
        // "页" occurs in every page line, so any highlighting of page lines would show in the
        // colours below.
        viewer.keyList = {"pagesevenword", "页"};
        ExecViewer(&viewer, [&] {
            const QStringList lines = ViewerLines(&viewer);
            const qsizetype seventh = lines.indexOf(QStringLiteral("—— 第 7 页 ——"));
            QVERIFY(seventh > 0);
            QCOMPARE(lines.first(), QStringLiteral("—— 第 1 页 ——"));
            const qsizetype eighth = lines.indexOf(QStringLiteral("—— 第 8 页 ——"));
            const qsizetype word =
                lines.indexOf(QStringLiteral("Page 7 of the manual. pagesevenword"));
            // The keyword's line lies between the lines of page 7 and page 8.
            QVERIFY(seventh < word && word < eighth);
            const QStringList colours = ViewerBackgrounds(&viewer);
            // '.' marks an unhighlighted character, so the whole page line is dots although it
            // contains "页".
            QCOMPARE(colours[seventh], QString(lines[seventh].size(), QChar(u'.')));
            // "Page 7 of the manual. " is 22 characters; the 13 zeros cover "pagesevenword".
            QCOMPARE(colours[word], QStringLiteral("......................0000000000000"));
            // One match counted: the page lines add none.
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
        // documents chooses between reading the docx's text and reading its bytes.
        viewer.documents = documents;
        ExecViewer(&viewer, [&] {
            const QStringList lines = ViewerLines(&viewer);
            QCOMPARE(lines.contains(QStringLiteral("The bodyword 正文词 of a report.")), text);
            QCOMPARE(lines.contains(QStringLiteral("headerword 页眉词")), text);
            // The text holds one match; the bytes are expected to hold none.
            QCOMPARE(viewer.panel0->text(), ViewerCountText(text ? 1 : 0));
        });
    }

    // The viewer opened from the list reads a document as the search that listed it read it,
    // whatever the check box says by then: as the pane does.
    void theViewerFromTheListReadsADocumentAsTheSearchDid() {
        Child<QCheckBox>(frmMain, "chkDocuments")->setChecked(true);
        search(QStringLiteral("bodyword"));
        selectRow(QStringLiteral("report.docx"));
        // Unchecked after the search, yet the viewer must still read the text.
        Child<QCheckBox>(frmMain, "chkDocuments")->setChecked(false);
        QStringList lines;
        bool shown = false;
        // Waits up to 60 s, inside the viewer's loop, for it to be shown and done loading before
        // reading its lines.
        QTimer::singleShot(0, frmText, [&] {
            shown = QTest::qWaitFor([&] { return frmText->isVisible() && !frmText->loading(); },
                                    60000);
            lines = ViewerLines(frmText);
            frmText->reject();
        });
        Child<QAction>(frmMain, "openFile")->trigger();
        QVERIFY(shown);
        QVERIFY(lines.contains(QStringLiteral("The bodyword 正文词 of a report.")));
    }

    // The current row's lines in lvMatch, and the viewer opened at one of them shows that line.
    void thePaneListsADocumentsTextLinesAndOpensTheViewerAtThem_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("viewerLine");
        // manual.pdf: "—— 第 1 页 ——", "Page 1 of the manual.", then on every later page its
        // page line, its number "-N-", an empty line and "Page N of the manual. ...".
        QTest::newRow("pdf page 2") << "manual.pdf"
                                    << "firstpartword"
                                    << "第 2 页 · 3"
                                    << "Page 2 of the manual. firstpartword" << 5;
        QTest::newRow("pdf page 7") << "manual.pdf"
                                    << "pagesevenword"
                                    << "第 7 页 · 3"
                                    << "Page 7 of the manual. pagesevenword" << 25;
        QTest::newRow("docx") << "report.docx"
                              << "页眉词"
                              << "5"
                              << "headerword 页眉词" << 4;
    }
    void thePaneListsADocumentsTextLinesAndOpensTheViewerAtThem() {
        QFETCH(QString, file);
        QFETCH(QString, keys);
        QFETCH(QString, where);
        QFETCH(QString, text);
        QFETCH(int, viewerLine);
        Child<QCheckBox>(frmMain, "chkDocuments")->setChecked(true);
        search(keys);
        selectRow(file);
        MatchLineModel* matches = frmMain->matchLineModel();
        // matchingLines stays true while the pane reads the current row's lines.
        QTRY_VERIFY_WITH_TIMEOUT(!frmMain->matchingLines(), 60000);
        QCOMPARE(matches->rowCount(), 1);
        QCOMPARE(matches->index(0, MatchLineModel::LineColumn).data().toString(), where);
        QCOMPARE(matches->index(0, MatchLineModel::TextColumn).data().toString(), text);

        MatchLineView* lvMatch = Child<MatchLineView>(frmMain, "lvMatch");
        // Focus and current row are put on the pane so that Return opens the viewer from it.
        lvMatch->setFocus();
        lvMatch->setCurrentIndex(matches->index(0, 0));
        bool checked = false;
        QTimer::singleShot(0, frmText, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(frmText->isVisible() && !frmText->loading(), 60000);
            // The caret sits on the matching line and that line's text equals the pane's text.
            QCOMPARE(frmText->rveInfo->caret().line, viewerLine);
            QCOMPARE(ViewerLines(frmText).value(viewerLine), text);
            checked = true;
            frmText->reject();
        });
        QTest::keyClick(lvMatch, Qt::Key_Return);
        // checked is set only if every queued check passed.
        QVERIFY(checked);
    }

    // A document cut short is listed (its keyword came before the cut) but its lines cannot all
    // be read: one line says so. Without chkDocuments a document's lines are those of its bytes
    // (a PDF's first line is its header).
    void thePaneSaysADocumentCannotBeReadAndReadsBytesWhenUnchecked() {
        // A cut-short docx, in which "bodyword" lies before the cut.
        QVERIFY(QFile::copy(made(QStringLiteral("hostile/truncated.docx")),
                            tree->filePath(QStringLiteral("truncated.docx"))));
        MatchLineModel* matches = frmMain->matchLineModel();
        MatchLineView* lvMatch = Child<MatchLineView>(frmMain, "lvMatch");
        Child<QCheckBox>(frmMain, "chkDocuments")->setChecked(true);
        search(QStringLiteral("bodyword"));
        selectRow(QStringLiteral("truncated.docx"));
        QTRY_VERIFY_WITH_TIMEOUT(!frmMain->matchingLines(), 60000);
        QCOMPARE(lvMatch->message(), QStringLiteral("无法读取文档内容"));
        QCOMPARE(matches->rowCount(), 0);

        Child<QCheckBox>(frmMain, "chkDocuments")->setChecked(false);
        // Unchecked, "%PDF" is searched in the raw bytes of the PDF.
        search(QStringLiteral("%PDF"));
        selectRow(QStringLiteral("manual.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(!frmMain->matchingLines(), 60000);
        QCOMPARE(lvMatch->message(), QString());
        QVERIFY(matches->rowCount() > 0);
        QCOMPARE(matches->index(0, MatchLineModel::LineColumn).data().toString(),
                 QStringLiteral("1"));
        QCOMPARE(matches->index(0, MatchLineModel::TextColumn).data().toString(),
                 QStringLiteral("%PDF-1.4"));
    }

private:
    void search(const QString& keys) {
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree->path());
        Child<QLineEdit>(frmMain, "txtKey")->setText(keys);
        find->click();
        // Up to 60 s, since the documents' text may be extracted during the search.
        QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled() && !frmMain->searchRunning(), 60000);
    }
    // Makes the listed row of `name` the current row.
    void selectRow(const QString& name) {
        const QStringList paths = listedPaths();
        // If several rows share the name, the last of them becomes current.
        for (int row = 0; row < paths.size(); ++row)
            if (QFileInfo(paths[row]).fileName() == name)
                Child<QTreeView>(frmMain, "lvFile")->setCurrentIndex(model->index(row, 0));
        // Setting a current row starts the pane's reading, so a name that matched no row leaves
        // matchingLines false and the message names the file.
        QVERIFY2(frmMain->matchingLines(), qPrintable(name + QStringLiteral(" not listed")));
    }
    static QString made(const QString& relative) {
        return QStringLiteral(SORVANE_DOCUMENTS_DIR "/") + relative;
    }
};

QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
