// The viewer over the file itself: a file that changes while it is shown, a sparse file of
// gigabytes, a count of many occurrences, and a text handed over as a descriptor to be shown at a
// line; all read as assistive tools read rveInfo.

#include "ViewerTestSupport.h"
#include "engine/TextEncoding.h"

#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace sorvane::ui;

namespace {

sorvane::TextList Keys(const QStringList& list) {
    sorvane::TextList keys;
    for (const QString& key : list)
        keys.push_back(key.toStdString());
    return keys;
}

QString Lines(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1 with a key\n").arg(i);
    return text;
}

bool WriteAt(const std::string& path, off_t offset, const QByteArray& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const bool ok =
        fd >= 0 && ::pwrite(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                            offset) == bytes.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

class TestViewerFile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    TfrmText* viewer = nullptr;

    std::string FilePath(const QString& name) const { return dir.filePath(name).toStdString(); }

    void Open(const std::string& path, const QStringList& keys) {
        viewer->fileName = path;
        viewer->keyList = Keys(keys);
        viewer->hide();
        viewer->show();
    }

    // The selection read back as text.
    QString SelectedText() {
        const QPair<int, int> selection = ViewerSelection(viewer);
        return ViewerTextOf(viewer)->text(selection.first, selection.second);
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        viewer = new TfrmText;
    }

    void cleanup() {
        delete viewer;
        viewer = nullptr;
    }

    // The file shrinks, grows or is replaced once the pass has indexed it: the viewer shows it as
    // far as it can still be read, through scrolling, painting, F3 and taking text.
    void fileChangedWhileShown_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("shown");
        const QStringList before = Lines(4000).split(u'\n').mid(0, 4000);
        QStringList emptied(4000);
        QStringList cut = emptied;
        cut[0] = QStringLiteral("line 0 with a key");
        cut[1] = QStringLiteral("line 1");
        QTest::newRow("truncated to nothing") << QStringLiteral("truncate0") << emptied;
        QTest::newRow("truncated inside a line") << QStringLiteral("truncate") << cut;
        QTest::newRow("grown") << QStringLiteral("grow") << before;
        QTest::newRow("replaced by another file") << QStringLiteral("replace") << before;
    }

    void fileChangedWhileShown() {
        QFETCH(QString, change);
        QFETCH(QStringList, shown);
        const std::string path = FilePath(QStringLiteral("changing.txt"));
        WriteFileBytes(QString::fromStdString(path), Lines(4000).toUtf8());
        Open(path, {"key"});
        QTRY_COMPARE(viewer->panel0->text(), ViewerCountText(4000));
        QCOMPARE(ViewerLines(viewer).size(), 4000);
        viewer->rveInfo->viewport()->repaint();

        if (change == u"truncate0")
            QCOMPARE(::truncate(path.c_str(), 0), 0);
        else if (change == u"truncate")
            QCOMPARE(::truncate(path.c_str(), 24), 0);
        else if (change == u"grow")
            QVERIFY(WriteAt(path, Lines(4000).size(), "more lines\nwith a key\n"));
        else {
            const std::string other = FilePath(QStringLiteral("other.txt"));
            WriteFileBytes(QString::fromStdString(other), "another text");
            QCOMPARE(::rename(other.c_str(), path.c_str()), 0);
        }

        QCOMPARE(ViewerLines(viewer), shown);
        QTest::keyClick(viewer->rveInfo, Qt::Key_End, Qt::ControlModifier);
        viewer->rveInfo->viewport()->repaint();
        QTest::keyClick(viewer->rveInfo, Qt::Key_F3);
        QTest::keyClick(viewer->rveInfo, Qt::Key_F3, Qt::ShiftModifier);
        viewer->rveInfo->viewport()->repaint();
        // Occurrences of lines read before the change may still be found where they were; the
        // selection stays inside the text.
        const QPair<int, int> selection = ViewerSelection(viewer);
        QVERIFY(selection.first <= selection.second &&
                selection.second <= ViewerTextOf(viewer)->characterCount());
        if (change == u"grow" || change == u"replace")
            QCOMPARE(SelectedText(), QStringLiteral("key"));
    }

    // A file of 3 GiB that is mostly a hole, with a keyword at its start and near its end: the
    // pass passes over the hole, and F3 goes from the last occurrence to the first and back.
    void findOverAFileOfGigabytes() {
        const std::string path = FilePath(QStringLiteral("huge.txt"));
        const off_t size = off_t{3} << 30;
        // No zero byte among the first 502: the text is narrow.
        QVERIFY(WriteAt(path, 0, "first needle\n" + QByteArray(600, '.') + "\n"));
        QVERIFY(WriteAt(path, size - 100, "\nthe last Needle here\n"));
        QCOMPARE(::truncate(path.c_str(), size), 0);
        Open(path, {"needle"});
        QTRY_COMPARE_WITH_TIMEOUT(viewer->panel0->text(), ViewerCountText(2), 280000);
        TextView* view = viewer->rveInfo;
        const int last = view->text().lineCount() - 1;
        QVERIFY(last > 100); // the hole is cut into lines of a bounded length
        QCOMPARE(view->caret(), (TextPosition{last - 1, 15}));
        QCOMPARE(view->anchor(), (TextPosition{last - 1, 9}));
        QCOMPARE(SelectedText(), QStringLiteral("Needle"));

        QTest::keyClick(view, Qt::Key_F3);
        QCOMPARE(view->anchor(), (TextPosition{0, 6}));
        QCOMPARE(SelectedText(), QStringLiteral("needle"));
        QTest::keyClick(view, Qt::Key_F3);
        QCOMPARE(view->anchor(), (TextPosition{last - 1, 9}));
        QCOMPARE(SelectedText(), QStringLiteral("Needle"));
        QTest::keyClick(view, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(view->anchor(), (TextPosition{0, 6}));
        view->viewport()->repaint();
    }

    // Every occurrence is counted, none kept: the count of a file of 70 million (210 MB, written
    // a piece at a time) is exact, and the last one is selected.
    void countOfManyOccurrences() {
        const QByteArray line = "ab Ab aB AB ab ab ab ab ab ab\n"; // ten occurrences
        constexpr int kLines = 7000000;
        const QByteArray piece = line.repeated(100000);
        QFile file(dir.filePath(QStringLiteral("many.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < kLines / 100000; ++i)
            QCOMPARE(file.write(piece), piece.size());
        file.close();
        Open(FilePath(QStringLiteral("many.txt")), {"ab"});
        // A guard against a hang, not a speed check: the sanitizers' build counts for over a
        // minute.
        QTRY_COMPARE_WITH_TIMEOUT(viewer->panel0->text(), ViewerCountText(kLines * 10), 280000);
        QCOMPARE(viewer->rveInfo->caret(), (TextPosition{kLines - 1, 29}));
        QCOMPARE(SelectedText(), QStringLiteral("ab"));
    }

    // A line longer than a line may be goes on in the next one, cut between two characters: no
    // character falls in two halves that would each read as a replacement, so every occurrence
    // of a one-character keyword is counted. The line is ASCII but for its start, which tells the
    // encoding, and a run of the character placed across the limit out of step with it.
    void longLineCutBetweenCharacters_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("GB18030") << "GB18030" << QStringLiteral("中");
        QTest::newRow("UTF-8") << "UTF-8" << QStringLiteral("中");
        QTest::newRow("UTF-16LE") << "UTF-16LE" << QStringLiteral("\U0001F600");
    }

    void longLineCutBetweenCharacters() {
        QFETCH(QString, encoding);
        QFETCH(QString, keyword);
        const QString head =
            QStringLiteral("这是一个用于测试的中文文件，程序会在目录中查找文件名和内容。");
        const bool wide = encoding == u"UTF-16LE";
        const auto encode = [&](const QString& text) {
            if (wide)
                return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            if (encoding == u"UTF-8")
                return text.toUtf8();
            std::string out;
            return sorvane::EncodeFromUtf8(sorvane::TextEncoding::Gb18030, text.toStdString(), out)
                       ? QByteArray::fromStdString(out)
                       : QByteArray("<no GB18030>");
        };
        const QByteArray mark = wide ? QByteArray("\xFF\xFE", 2) : QByteArray();
        const QByteArray character = encode(keyword);
        const qsizetype unit = wide ? 2 : 1;
        // The run begins one unit past a character's step from the limit.
        const qsizetype runStart = (qsizetype{20} << 20) - 16 * character.size() - unit;
        const QByteArray start = encode(head);
        const QByteArray bytes =
            mark + start + encode(QStringLiteral("x")).repeated((runStart - start.size()) / unit) +
            character.repeated(32);
        WriteFileBytes(dir.filePath(QStringLiteral("long.txt")), bytes);
        Open(FilePath(QStringLiteral("long.txt")), {keyword});
        const int count = static_cast<int>(head.count(keyword)) + 32;
        QTRY_COMPARE_WITH_TIMEOUT(viewer->panel0->text(), ViewerCountText(count), 30000);
        QCOMPARE(viewer->panelEncoding->text(), encoding);
        QCOMPARE(viewer->rveInfo->text().lineCount(), 2);
        // The second line is whole characters.
        QCOMPARE(viewer->rveInfo->text().line(1), keyword.repeated(16).toStdU16String());
    }

    // A text handed over as a descriptor (the caller's stays open and its own), shown at a line
    // with the caret on that line's first occurrence; a line without one gets the caret at its
    // start.
    void descriptorShownAtALine_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::newRow("line with occurrences") << 2 << 18 << 21;
        QTest::newRow("line without") << 0 << 0 << 0;
        QTest::newRow("past the last line") << 99 << 18 << 21;
    }

    void descriptorShownAtALine() {
        QFETCH(int, line);
        QFETCH(int, anchor);
        QFETCH(int, position);
        const int fd = ::memfd_create("text", MFD_CLOEXEC);
        QVERIFY(fd >= 0);
        const QByteArray text = "one\ntwo key\nthree key key";
        QCOMPARE(::write(fd, text.constData(), text.size()), text.size());
        viewer->textDescriptor = fd;
        viewer->startLine = line;
        Open("document.pdf", {"key"});
        QTRY_COMPARE(viewer->panel0->text(), ViewerCountText(3));
        QCOMPARE(ViewerLines(viewer), (QStringList{"one", "two key", "three key key"}));
        QCOMPARE(ViewerSelection(viewer), qMakePair(anchor, position));
        QCOMPARE(::fcntl(fd, F_GETFD), FD_CLOEXEC); // still the caller's
        ::close(fd);
    }
};

QTEST_MAIN(TestViewerFile)
#include "tst_viewerfile.moc"
