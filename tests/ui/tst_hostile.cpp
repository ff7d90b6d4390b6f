// SPDX-License-Identifier: GPL-3.0-or-later
// The windows against hostile input: file names that are no text or look like markup, history
// files of every bad kind, a folder whose path holds a line break, and a terabyte sparse file
// whose search Cancel ends.

#include "UiTestSupport.h"
#include "ViewerTestSupport.h"
#include "ui/DisplayText.h"
#include "ui/ResultModel.h"
#include "ui/viewer/ViewerMatch.h"

#include "../engine/TempTree.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeView>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString Shown(const QByteArray& bytes) {
    return PathDisplayText(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// What a label shows for `text` in its automatic format, as tool tips are shown: rich text is
// rendered, so markup in a name would vanish into formatting.
QString ShownByLabel(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText();
}

// Names that are no valid UTF-8 or that mean something to other programs. A name holds no "/",
// so the markup row is a folder "<b>x<" holding a file "b>": the path after the root reads
// "/<b>x</b>".
const char* const kOddNames[] = {
    "caf\xE9.txt",          // Latin-1
    "\xD6\xD0\xCE\xC4.txt", // GBK
    "two\nlines.txt",       // a line break
    "  lead.txt",           // leading blanks
    "[a].txt",              // brackets
    "*",                    // a star
    "?",                    // a question mark
    "<b>x</b>",             // markup
    "&lt;i&gt;.txt",        // an entity
};

} // namespace

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() {
        tree = std::make_unique<TempTree>();
        model = nullptr;
        historyDir = std::make_unique<QTemporaryDir>();
        QVERIFY(historyDir->isValid());
    }
    void cleanup() {
        DestroyForms();
        tree.reset();
        historyDir.reset();
    }

    // Kinds of path.ini: what the window starts with, and what it writes back when it closes.
    void historyFilesOfEveryKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("written");

        const QByteArray line10M = "/" + QByteArray(10 * 1024 * 1024, 'L');
        QByteArray lines100k;
        for (int i = 0; i < 100000; ++i)
            lines100k += "/folder/" + QByteArray::number(i) + "\r\n";
        QTest::newRow("line of 10 MB") << int(Regular) << line10M + "\r\n"
                                       << 1 << QString::fromLatin1(line10M) << line10M + "\r\n";
        QTest::newRow("no final line end")
            << int(Regular) << QByteArray("/a\r\n/b") << 2 << "/b" << QByteArray("/a\r\n/b\r\n");
        QTest::newRow("CR alone") << int(Regular) << QByteArray("/a\r/b\r") << 1 << "/a/b"
                                  << QByteArray("/a/b\r\n");
        QTest::newRow("100,000 lines")
            << int(Regular) << lines100k << 100000 << "/folder/99999" << lines100k;
        QTest::newRow("folder") << int(Folder) << QByteArray() << 0 << "" << QByteArray();
        QTest::newRow("link to a FIFO")
            << int(LinkToFifo) << QByteArray() << 0 << "" << QByteArray();
    }
    void historyFilesOfEveryKind() {
        QFETCH(int, kind);
        QFETCH(QByteArray, content);
        QFETCH(int, items);
        QFETCH(QString, shown);
        QFETCH(QByteArray, written);
        const QString file = historyDir->filePath("path.ini");
        const QByteArray name = QFile::encodeName(file);
        if (kind == Regular)
            WriteFileBytes(file, content);
        else if (kind == Folder)
            QVERIFY(QDir().mkpath(file));
        else {
            // A FIFO of our own stands for every device: a write that followed the link would
            // replace only this.
            const QByteArray fifo = QFile::encodeName(historyDir->filePath("fifo"));
            QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
            QCOMPARE(::symlink(fifo.constData(), name.constData()), 0);
        }

        CreateFormsWithHistory(file);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        QCOMPARE(cmbPath->count(), items);
        QCOMPARE(cmbPath->currentText(), shown.left(cmbPath->lineEdit()->maxLength()));
        frmMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMain));
        QVERIFY(frmMain->close());
        if (kind == Folder) {
            QVERIFY(QFileInfo(file).isDir());
            return;
        }
        if (kind == LinkToFifo) {
            // A link is written through only to a regular file: the link and the FIFO stay.
            QVERIFY(QFileInfo(file).isSymLink());
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(historyDir->filePath("fifo")).constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
            return;
        }
        QCOMPARE(FileBytes(file), written);
    }

    // A history of 16 MiB of line ends made an item object per line: 16 million items took half a
    // minute and 4.8 GB to start. Every line is still an item, kept in a few bytes.
    void sixteenMillionEmptyHistoryLinesStartInBoundedMemory() {
        const QString file = historyDir->filePath("path.ini");
        WriteFileBytes(file, QByteArray(16 * 1024 * 1024 - 4, '\n') + "/a\r\n");
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        CreateFormsWithHistory(file);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        QCOMPARE(cmbPath->count(), 16 * 1024 * 1024 - 3);
        QCOMPARE(cmbPath->currentText(), QStringLiteral("/a"));
        QCOMPARE(cmbPath->itemData(5, Qt::UserRole).toByteArray(), QByteArray(""));
        QCOMPARE(frmMain->pathList, (sorvane::TextList{"", "/a"}));
        QVERIFY2(
            after.ru_maxrss - before.ru_maxrss < 512 * 1024,
            qPrintable(
                QStringLiteral("peak grew by %1 KiB").arg(after.ru_maxrss - before.ru_maxrss)));
        frmMain->show();
        QVERIFY(frmMain->close());
        QCOMPARE(FileBytes(file), QByteArray("/a\r\n"));
    }

    void oddNamesListedOnceAsPlainText() {
        for (const char* name : kOddNames)
            tree->file(name, "inside");
        search(tree->root(), "inside");
        QCOMPARE(model->rowCount(), int(std::size(kOddNames)));
        QSet<QByteArray> listed;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QByteArray path = Bytes(model->fullPath(row));
            listed.insert(path);
            QCOMPARE(model->index(row, 0).data().toString(),
                     ".." + Shown(path.mid(tree->root().size())));
            QCOMPARE(model->index(row, 2).data().toString(), Shown(path));
        }
        QSet<QByteArray> expected;
        for (const char* name : kOddNames)
            expected.insert(Bytes(tree->path(name)));
        QCOMPARE(listed, expected);
        QVERIFY(rowCaptions().contains("../<b>x</b>"));
    }

    // Tool tips render text that looks like markup: the name "<b>x</b>" showed a bold x, and
    // "&lt;i&gt;.txt" showed "<i>.txt".
    void toolTipsShowMarkupNamesAsTheirCharacters() {
        for (const char* name : kOddNames)
            tree->file(name, "");
        search(tree->root(), "");
        QCOMPARE(model->rowCount(), int(std::size(kOddNames)));
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column : {0, 2}) {
                const QModelIndex index = model->index(row, column);
                QCOMPARE(ShownByLabel(index.data(Qt::ToolTipRole).toString()),
                         index.data().toString());
            }
        }
    }

    void oddNamesOpenedAndCopiedWithTheirTrueBytes() {
        // Each file says which it is, so the viewer shows that it opened the right one.
        QHash<QByteArray, QString> contents;
        for (std::size_t i = 0; i < std::size(kOddNames); ++i) {
            const std::string content = "file " + std::to_string(i);
            contents.insert(Bytes(tree->file(kOddNames[i], content)),
                            QString::fromStdString(content));
        }
        search(tree->root(), "");
        QCOMPARE(model->rowCount(), int(std::size(kOddNames)));
        auto* list = Child<QTreeView>(frmMain, "lvFile");
        auto* copy = Child<QAction>(frmMain, "copyPath");
        auto* open = Child<QAction>(frmMain, "openFile");
        for (int row = 0; row < model->rowCount(); ++row) {
            const QByteArray path = Bytes(model->fullPath(row));
            list->setCurrentIndex(model->index(row, 0));

            copy->trigger();
            const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
            QVERIFY(mime);
            QCOMPARE(mime->formats(), QStringList{QStringLiteral("text/plain")});
            QCOMPARE(mime->text(), Shown(path));

            QString shownText;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, frmText, [&] {
                if (!frmText->isVisible() || frmText->loading())
                    return;
                shownText = ShownText(frmText);
                frmText->reject();
            });
            poll.start(5);
            open->trigger();
            poll.stop();
            QCOMPARE(Bytes(frmText->fileName), path);
            QCOMPARE(shownText, contents.value(path));
            QCOMPARE(frmText->windowTitle(), QStringLiteral("文件信息 ") + Shown(path));
        }
    }

    // The folder is searched, but the history file never gets a line break inside an entry.
    void folderWithALineBreakIsNotWrittenAsTwoLines() {
        const QString history = historyDir->filePath("path.ini");
        WriteFileBytes(history, "/earlier\r\n");
        CreateFormsWithHistory(history);
        initWindow();
        tree->file("one\ntwo/in.txt", "x");
        const QString folder = QString::fromStdString(tree->path("one\ntwo"));
        search(folder, "");
        QCOMPARE(rowCaptions(), QStringList{"../in.txt"});
        QCOMPARE(frmMain->pathList.back(), folder.toStdString());
        frmMain->show();
        QVERIFY(frmMain->close());
        QCOMPARE(FileBytes(history), QByteArray("/earlier\r\n"));
    }

    // A file of 1 TiB whose data lies in 16,384 small pieces: the run reads it for a while, and a
    // Cancel made meanwhile ends the file at its next piece and the run after it.
    void terabyteSparseFileSearchEndsAtCancel() {
        QByteArray keys = "needle";
        for (int i = 0; i < 300; ++i)
            keys += ",word" + QByteArray::number(i) + "x";
        QByteArray allWords = keys;
        allWords.replace(',', ' ');
        tree->file("a.txt", allWords.toStdString());
        tree->file("z.txt", allWords.toStdString());
        constexpr long long kTiB = 1LL << 40;
        constexpr long long kStep = 64LL << 20;
        const std::string huge = tree->path("huge.bin");
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        bool written = true;
        for (long long offset = 0; offset < kTiB - kStep; offset += kStep)
            written = written && ::pwrite(fd, "data", 4, offset) == 4;
        // Every keyword at the very end: a search that read the whole file would list it.
        written = written && ::pwrite(fd, allWords.constData(), allWords.size(),
                                      kTiB - allWords.size()) == allWords.size();
        ::close(fd);
        QVERIFY(written);

        CreateFormsWithHistory(historyDir->filePath("path.ini"));
        initWindow();
        auto* bar = Child<QProgressBar>(frmMain, "pBar");
        auto* cancel = Child<QPushButton>(frmMain, "btnCancel");
        // The bar shows 2 once the second file, the huge one, is being tested.
        bool cancelled = false;
        QObject::connect(bar, &QProgressBar::valueChanged, cancel, [&](int value) {
            if (value == 2 && !cancelled) {
                cancelled = true;
                cancel->click();
            }
        });
        Child<QLineEdit>(frmMain, "txtFilter")->setText("a.txt,huge.bin,z.txt");
        search(tree->root(), QString::fromLatin1(keys));
        QVERIFY(cancelled);
        QCOMPARE(Child<QLabel>(frmMain, "panel0")->text(), QStringLiteral("共有 3 个文件"));
        QCOMPARE(Child<QLabel>(frmMain, "panel2")->text(), QStringLiteral("取消"));
        QCOMPARE(rowCaptions(), QStringList{"../a.txt"});
    }

    // Keyword texts as the run splits them: blanks are a keyword, commas alone none, full-width
    // commas split, and a text longer than the box takes is cut to what the box holds.
    void keywordInputsOfEveryKind_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<sorvane::TextList>("keywords");
        QTest::addColumn<QStringList>("listed");
        const QString manyA = QStringLiteral("a,").repeated(10000);
        QTest::newRow("blanks only")
            << "   " << sorvane::TextList{"   "} << QStringList{"blanks.txt"};
        QTest::newRow("only commas")
            << ",,,," << sorvane::TextList{}
            << QStringList{"blanks.txt", "long.txt", "pair.txt", "plain.txt"};
        QTest::newRow("full-width commas")
            << QStringLiteral("，Needle，，hay，") << sorvane::TextList{"needle", "hay"}
            << QStringList{"pair.txt"};
        QTest::newRow("10,000 keywords") << manyA << sorvane::TextList(10000, "a")
                                         << QStringList{"blanks.txt", "pair.txt", "plain.txt"};
        QTest::newRow("1 MB keyword cut to what the box holds")
            << QString(1'000'000, 'k') << sorvane::TextList{std::string(32767, 'k')}
            << QStringList{"long.txt"};
    }
    void keywordInputsOfEveryKind() {
        QFETCH(QString, keys);
        QFETCH(sorvane::TextList, keywords);
        QFETCH(QStringList, listed);
        tree->file("blanks.txt", "a   b");
        tree->file("plain.txt", "ab");
        tree->file("pair.txt", "hay needle hay");
        tree->file("long.txt", std::string(40000, 'K'));
        search(tree->root(), keys);
        QCOMPARE(Child<QLabel>(frmMain, "panel2")->text(), QStringLiteral("完成"));
        QCOMPARE(frmMain->keyList, keywords);
        QStringList names = rowCaptions();
        names.replaceInStrings("../", "");
        names.sort();
        QCOMPARE(names, listed);
    }

    // A line of 20 MB is shown, its last occurrence selected and scrolled to, and it scrolls
    // from end to start.
    void viewerShowsALineOf20MB() {
        tree->file("line.txt", std::string(20'000'000, 'x') + "Needle" + std::string(1000, 'y'));
        ensureForms();
        frmText->fileName = tree->path("line.txt");
        frmText->keyList = {"needle", "yy"};
        frmText->resize(592, 330);
        ExecViewer(frmText, [&] {
            QCOMPARE(frmText->panel0->text(), QStringLiteral(" 共有 501 个匹配项"));
            QAccessibleTextInterface* text = ViewerTextOf(frmText);
            QCOMPARE(text->characterCount(), 20'001'006);
            QCOMPARE(ViewerSelection(frmText), qMakePair(20'001'004, 20'001'006));
            QCOMPARE(text->text(19'999'998, 20'000'010), QStringLiteral("xxNeedleyyyy"));
            int start = 0;
            int end = 0;
            QCOMPARE(text->attributes(20'000'001, &start, &end),
                     QStringLiteral("background-color:rgb(255,0,255);"));
            QCOMPARE(qMakePair(start, end), qMakePair(20'000'000, 20'000'006));
            QScrollBar* across = frmText->rveInfo->horizontalScrollBar();
            QVERIFY(across->value() > 1'000'000);
            // The selection is on screen.
            const QRect shown = text->characterRect(20'001'005);
            QVERIFY(frmText->rveInfo->viewport()->rect().contains(
                frmText->rveInfo->viewport()->mapFromGlobal(shown.center())));
            QTest::keyClick(frmText->rveInfo, Qt::Key_Home, Qt::ControlModifier);
            QCOMPARE(across->value(), 0);
            frmText->rveInfo->viewport()->repaint();
        });
    }

    // The viewer compared a keyword almost whole at every place of a line that repeats its start:
    // the longest keyword the box takes over a line of 4 million units held it for a minute.
    void viewerSearchOfALongKeywordOverARepetitiveLineEnds() {
        const std::u16string line = std::u16string(4'000'000, u'a') + u"b";
        const std::u16string keyword = std::u16string(32766, u'A') + u"B";
        const sorvane::ui::MatchOutcome outcome =
            sorvane::ui::HighlightKeywords({line}, {keyword}, false);
        QCOMPARE(outcome.count(), 1);
        QCOMPARE(outcome.highlights[0].start, 4'000'000 - 32766);
        QCOMPARE(outcome.highlights[0].length, 32767);
    }

    // A file of a terabyte, nearly all of it a hole, opens: the pass goes over the hole without
    // reading it, and the text, more than an int counts, is offered a stretch at a time.
    void viewerOpensATerabyteFile() {
        ensureForms();
        // No zero byte among the first 502: the text is narrow.
        const std::string path =
            tree->sparse("huge.txt", 1LL << 40, 0, "head" + std::string(600, '.'));
        frmText->fileName = path;
        frmText->keyList = {"head"};
        ExecViewer(frmText, [&] {
            QCOMPARE(frmText->panel0->text(), QStringLiteral(" 共有 1 个匹配项"));
            QAccessibleTextInterface* text = ViewerTextOf(frmText);
            QCOMPARE(text->text(0, 6), QStringLiteral("head.."));
            QCOMPARE(ViewerSelection(frmText), qMakePair(0, 4));
            QVERIFY(text->characterCount() > 1'000'000);
            QTest::keyClick(frmText->rveInfo, Qt::Key_End, Qt::ControlModifier);
            frmText->rveInfo->viewport()->repaint();
        });
    }

    void viewerWithTenThousandKeywords() {
        tree->file("words.txt", "a b c\nd e f\n");
        ensureForms();
        frmText->fileName = tree->path("words.txt");
        frmText->keyList = sorvane::TextList(10000, "a");
        for (int i = 0; i < 5000; ++i)
            frmText->keyList.push_back("w" + std::to_string(i));
        ExecViewer(frmText, [] {});
        // Each "a" is found again inside the highlight of the one before.
        QCOMPARE(frmText->panel0->text(), QStringLiteral(" 共有 10000 个匹配项"));
    }

private:
    void ensureForms() {
        if (frmMain)
            return;
        CreateFormsWithHistory(historyDir->filePath("path.ini"));
        initWindow();
    }
    void initWindow() {
        model = frmMain->resultModel();
        find = Child<QPushButton>(frmMain, "btnFind");
    }
    // Runs a search without patterns through the window and waits for its end.
    void search(const std::string& folder, const QString& keys) {
        search(QString::fromUtf8(Bytes(folder)), keys);
    }
    void search(const QString& folder, const QString& keys) {
        ensureForms();
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(folder);
        Child<QLineEdit>(frmMain, "txtKey")->setText(keys);
        find->click();
        QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled() && !frmMain->searchRunning(), 60000);
    }
    QStringList rowCaptions() const {
        QStringList captions;
        for (int row = 0; row < model->rowCount(); ++row)
            captions << model->index(row, 0).data().toString();
        return captions;
    }

    ResultModel* model = nullptr;
    QPushButton* find = nullptr;
    enum HistoryKind { Regular, Folder, LinkToFifo };

    std::unique_ptr<TempTree> tree;
    std::unique_ptr<QTemporaryDir> historyDir;
};

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
