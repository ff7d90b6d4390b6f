// SPDX-License-Identifier: GPL-3.0-or-later
// The file viewer window: loading, line ends, highlights, the final selection, moving between
// occurrences, taking text, messages and styles; all read as assistive tools read rveInfo.

#include "ViewerTestSupport.h"

#include "ui/viewer/TextLoading.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QScrollBar>
#include <QStatusBar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::ui;

namespace {

// The status panel text expected when the file cannot be read; removedFile compares panel0 against
// it after opening a path that does not exist.
const QString kError = QStringLiteral("读取文件发生错误！");

// Tests wait for this text in panel0 as the sign that a load has finished, because the match count
// shows only once the pass ends; with no keywords it is CountText(0).
QString CountText(int n) {
    return ViewerCountText(n);
}

// Builds UTF-16 little-endian bytes by hand, low byte then high byte of each code unit: 'a'
// (0x0061) gives 61 00 and 中 (0x4E2D) gives 2D 4E. QString already holds a character outside the
// BMP as two surrogate units, so 😀 comes out as four bytes.
QByteArray Utf16Le(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// toStdString yields UTF-8, so Chinese keywords reach the viewer as UTF-8 std::strings; an empty
// list gives an empty TextList.
sorvane::TextList Keys(const QStringList& list) {
    sorvane::TextList keys;
    for (const QString& key : list)
        keys.push_back(key.toStdString());
    return keys;
}

// A file below a path longer than the kernel takes in one call, removed again at the end.
class DeepFile {
public:
    // Each level is created and opened relative to the previous directory descriptor, so no single
    // call sees the whole path. The old descriptor is closed only after the next one is open, so
    // at most two are held at a time.
    DeepFile(const QString& root, const QByteArray& content) : path_(root.toStdString()) {
        int dirFd = ::open(path_.c_str(), O_DIRECTORY | O_CLOEXEC);
        // The loop ends early when an openat fails, leaving dirFd negative; the constructor then
        // returns with ok_ still false. The mkdirat result is not checked, so an existing
        // directory of that name is simply opened.
        for (int i = 0; i < kLevels && dirFd >= 0; ++i) {
            ::mkdirat(dirFd, kName.c_str(), 0755);
            const int next = ::openat(dirFd, kName.c_str(), O_DIRECTORY | O_CLOEXEC);
            ::close(dirFd);
            dirFd = next;
            path_ += "/" + kName;
        }
        if (dirFd < 0)
            return;
        const int fd = ::openat(dirFd, "deep.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // ok_ is true only when one write call stores the whole content; a short write counts as
        // failure.
        ok_ = fd >= 0 && ::write(fd, content.constData(),
                                 static_cast<std::size_t>(content.size())) == content.size();
        if (fd >= 0)
            ::close(fd);
        ::close(dirFd);
        // root_ is set only after every level and the file have been opened, and the destructor
        // walks down from it.
        path_ += "/deep.txt";
        root_ = root.toStdString();
    }
    ~DeepFile() {
        // Walk down again with descriptors and remove from the bottom up.
        std::vector<int> fds{::open(root_.c_str(), O_DIRECTORY | O_CLOEXEC)};
        // fds[0] is the root and fds[k] is level k. The walk stops at the first level that fails
        // to open, leaving -1 as the last entry.
        for (int i = 0; i < kLevels && fds.back() >= 0; ++i)
            fds.push_back(::openat(fds.back(), kName.c_str(), O_DIRECTORY | O_CLOEXEC));
        // When the walk stopped early, back() is -1 and the file is not unlinked.
        if (fds.back() >= 0)
            ::unlinkat(fds.back(), "deep.txt", 0);
        // Counting down from the deepest level, each directory's descriptor is closed before the
        // directory is removed through its parent fds[i-1]. AT_REMOVEDIR needs an empty directory,
        // so the order must be bottom-up.
        for (std::size_t i = fds.size() - 1; i > 0; --i) {
            if (fds[i] >= 0)
                ::close(fds[i]);
            if (fds[i - 1] >= 0)
                ::unlinkat(fds[i - 1], kName.c_str(), AT_REMOVEDIR);
        }
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    // 24 levels of 201 characters each (name plus slash) add 4824 characters to the root path;
    // fileBeyondPathMax checks that the result exceeds PATH_MAX.
    static constexpr int kLevels = 24;
    // 200 characters keeps each component under the usual 255-byte limit for a single name.
    inline static const std::string kName = std::string(200, 'd');
    std::string root_;
    std::string path_;
    bool ok_ = false;
};

} // namespace

// init builds a fresh viewer before each test function and cleanup deletes it, so no viewer state
// carries from one test to the next.
class TestTextInfo : public QObject {
    Q_OBJECT

private:
    // Shared by every test function in the run. Each test writes its own file names, and Write
    // overwrites a name that is used again.
    QTemporaryDir dir;
    TfrmText* viewer = nullptr;

    std::string FilePath(const QString& name) const { return dir.filePath(name).toStdString(); }

    std::string Write(const QString& name, const QByteArray& bytes) {
        WriteFileBytes(dir.filePath(name), bytes);
        return FilePath(name);
    }

    // Hands the file and keywords over and shows the viewer, as the result list does.
    void Open(const std::string& path, const QStringList& keys = {}) {
        // The viewer reads fileName and keyList when it is shown, so both must be set before
        // show().
        viewer->fileName = path;
        viewer->keyList = Keys(keys);
        // Hiding first makes show() raise a new show event even when the viewer is already
        // visible, so every Open starts a new load; everyShowStartsAfresh and
        // styleCountGrowsEveryShow depend on this.
        viewer->hide();
        viewer->show();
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

    void form() {
        QCOMPARE(viewer->objectName(), QStringLiteral("frmText"));
        QVERIFY(viewer->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(!(viewer->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!viewer->windowIcon().isNull());
        QCOMPARE(TfrmText::SearchOptions(), 2);

        auto* edit = Child<QAbstractScrollArea>(viewer, "rveInfo");
        QVERIFY(edit);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(face && face->textInterface());
        QVERIFY(face->state().readOnly);
        QVERIFY(edit->font().families().contains(QStringLiteral("Arial")));
        QCOMPARE(edit->font().pointSize(), 10);
        QVERIFY(Child<QStatusBar>(viewer, "StatusBar1"));
        QVERIFY(Child<QLabel>(viewer, "panel0"));

        // The first seven highlight colours are fixed RGB values.
        const QList<QColor> fixed{{255, 0, 255},   {0, 255, 0}, {0, 255, 255}, {166, 202, 240},
                                  {192, 220, 192}, {255, 0, 0}, {0, 0, 255}};
        for (int i = 0; i < fixed.size(); ++i)
            QCOMPARE(viewer->highlightColors[static_cast<std::size_t>(i)], fixed[i]);
        // The eighth colour follows the widget palette's Midlight, so it is compared with the
        // palette rather than a constant. With eight colours, a ninth keyword wraps back to index
        // 0, as a row in highlights_data shows.
        QCOMPARE(viewer->highlightColors[7], viewer->palette().color(QPalette::Midlight));

        Open(Write("form.txt", "text"));
        QTRY_VERIFY(viewer->isVisible());
        QCOMPARE(viewer->size(), QSize(592, 330));
        QVERIFY(edit->geometry().bottom() < viewer->StatusBar1->geometry().top());
    }

    void unicodeTest_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<int>("result");

        // Each row gives TestUnicodeBytes the head of a file and the file's full size. A zero byte
        // counts only at indexes 2 to 501, the third to the 502nd byte.
        const QByteArray plain(502, 'x');
        QByteArray zeroAt3 = plain;
        // Index 2 is the first position that counts.
        zeroAt3[2] = '\0';
        QByteArray zeroAt502 = plain;
        // Index 501 is the last position that counts.
        zeroAt502[501] = '\0';
        QByteArray zeroFirst = plain;
        // A zero at index 0 lies before the range, so the result stays rvutProbably.
        zeroFirst[0] = '\0';

        QTest::newRow("empty") << QByteArray() << 0ull << int(rvutEmpty);
        // The mark counts only when the size is even: 3 bytes with FF FE give rvutNo.
        QTest::newRow("odd size even with FF FE") << QByteArray("\xFF\xFE"
                                                                "a")
                                                  << 3ull << int(rvutNo);
        QTest::newRow("FF FE") << QByteArray("\xFF\xFE"
                                             "ab")
                               << 4ull << int(rvutYes);
        QTest::newRow("FE FF") << QByteArray("\xFE\xFF"
                                             "ab")
                               << 4ull << int(rvutYes);
        QTest::newRow("zero at byte 3") << zeroAt3 << 1000ull << int(rvutYes);
        QTest::newRow("zero at byte 502") << zeroAt502 << 1000ull << int(rvutYes);
        QTest::newRow("zero only in the first two") << zeroFirst << 1000ull << int(rvutProbably);
        QTest::newRow("no zero in the first 502") << plain << 1000ull << int(rvutProbably);
        QTest::newRow("short file, no zero") << QByteArray("abcd") << 4ull << int(rvutProbably);
    }

    void unicodeTest() {
        QFETCH(QByteArray, head);
        QFETCH(qulonglong, size);
        QFETCH(int, result);
        // Passing size apart from the head lets a 502-byte head stand for the start of a 1000-byte
        // file.
        QCOMPARE(int(TestUnicodeBytes({head.constData(), std::size_t(head.size())}, size)), result);
    }

    // What the document holds: the choice of load and each load's decoding.
    void loading_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        // A zero at index 503, the 504th byte, lies past the range that selects UTF-16. The file
        // stays narrow and the zero shows as '?': 503 'x' then '?'.
        QByteArray lateZero(504, 'x');
        lateZero[503] = '\0';

        QTest::newRow("UTF-8") << QByteArray("中文 text") << QStringLiteral("中文 text");
        // UTF-8 text with a damaged byte stays UTF-8 (a lone byte alone would read as Western).
        QTest::newRow("invalid byte shows U+FFFD") << QByteArray("中文 a\xFF"
                                                                 "b")
                                                   << QStringLiteral("中文 a\uFFFDb");
        // The explicit length keeps the zero byte, where a plain literal would end at it. The zero
        // sits at index 1, inside the first two bytes, so the file stays narrow.
        QTest::newRow("zero byte shows ?") << QByteArray("a\0b", 3) << QStringLiteral("a?b");
        // With an odd size the mark is ignored; FF and FE are each invalid UTF-8 and become
        // U+FFFD, and the space stays.
        QTest::newRow("odd size is narrow even with FF FE") << QByteArray("\xFF\xFE"
                                                                          " ")
                                                            << QStringLiteral("\uFFFD\uFFFD ");
        // The zero at index 2 selects unmarked little-endian UTF-16: 'a','b' give unit 0x6261, and
        // '\0','c' give 0x6300.
        QTest::newRow("zero among bytes 3 to 502 selects UTF-16")
            << QByteArray("ab\0c", 4) << QStringLiteral("\u6261\u6300");
        QTest::newRow("zero only in the first two stays narrow")
            << QByteArray("\0abc", 4) << QStringLiteral("?abc");
        QTest::newRow("zero only beyond byte 502 stays narrow")
            << lateZero << QString(503, QChar(u'x')) + u'?';
        QTest::newRow("FF FE little-endian")
            << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral("中a")) << QStringLiteral("中a");
        // 4E 2D is 中 and 00 61 is 'a', read high byte first.
        QTest::newRow("FE FF big-endian")
            << QByteArray("\xFE\xFF\x4E\x2D\x00\x61", 6) << QStringLiteral("中a");
        // 00 D8 is the lone high surrogate 0xD800 followed by 'a', so only the surrogate becomes
        // U+FFFD.
        QTest::newRow("unpaired surrogate shows U+FFFD")
            << QByteArray("\xFF\xFE\x00\xD8\x61\x00", 6) << QStringLiteral("\uFFFDa");
        QTest::newRow("surrogate pair kept")
            << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral("😀")) << QStringLiteral("😀");
        // The zero at index 2 selects UTF-16, and the 0x0000 unit stays in the text instead of
        // becoming '?'.
        QTest::newRow("UTF-16 without a mark is little-endian")
            << QByteArray("a\0\0\0b\0", 6) << QStringLiteral("a\0b");
        QTest::newRow("zero units kept in UTF-16")
            << QByteArray("\xFF\xFE\x00\x00\x61\x00", 6) << QString(QChar(0)) + u'a';
        // FF is one invalid byte, and E4 B8 is an unfinished three-byte sequence, giving two more
        // U+FFFD, three in all.
        QTest::newRow("invalid and truncated UTF-8 shows U+FFFD per byte")
            << QByteArray("中文ab\xFF\xE4\xB8") << QStringLiteral("中文ab\uFFFD\uFFFD\uFFFD");
    }

    void loading() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        Open(Write("load.txt", bytes));
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QCOMPARE(ShownText(viewer), text);
    }

    void lineEnds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");

        // CR LF and LF CR each count as one break, and a lone CR or LF as one, giving five lines.
        QTest::newRow("CR LF, LF CR, CR, LF")
            << QByteArray("a\r\nb\n\rc\rd\ne") << QStringList{"a", "b", "c", "d", "e"};
        QTest::newRow("LF LF is two") << QByteArray("a\n\nb") << QStringList{"a", "", "b"};
        QTest::newRow("CR CR is two") << QByteArray("a\r\rb") << QStringList{"a", "", "b"};
        // Two LF CR pairs make two breaks, so one empty line lies between.
        QTest::newRow("LF CR LF CR is two")
            << QByteArray("a\n\r\n\rb") << QStringList{"a", "", "b"};
        // The CR LF pair is one break, and the trailing lone CR another.
        QTest::newRow("CR LF CR is two") << QByteArray("a\r\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("last line end opens no line") << QByteArray("a\r\n") << QStringList{"a"};
        // E2 80 A9 shows as U+FFFD and does not split the line; only the LF does.
        QTest::newRow("paragraph separator stays in its line") << QByteArray("a\xE2\x80\xA9"
                                                                             "b\nc")
                                                               << QStringList{"a\uFFFDb", "c"};
        QTest::newRow("UTF-16 line ends")
            << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral("a\r\nb\rc"))
            << QStringList{"a", "b", "c"};
        // The length is explicit because of the zero bytes. Units: a, LF CR (one break), b, CR, CR
        // (two breaks), c, giving a, b, "", c.
        QTest::newRow("UTF-16 big-endian line ends")
            << QByteArray("\xFE\xFF\0a\0\n\0\r\0b\0\r\0\r\0c", 16)
            << QStringList{"a", "b", "", "c"};
        QTest::newRow("UTF-16 line end as the last unit")
            << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral("a\n")) << QStringList{"a"};
        // A lone break yields one empty line, not two.
        QTest::newRow("only a line end") << QByteArray("\n") << QStringList{""};
    }

    void lineEnds() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        Open(Write("lines.txt", bytes));
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QCOMPARE(ViewerLines(viewer), lines);
    }

    void highlights_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("backgrounds");
        QTest::addColumn<int>("count");

        // As the rows read, each string is one line with one character per UTF-16 unit: a digit
        // gives the colour index of that unit and '.' means no highlight.
        QTest::newRow("letter case ignored")
            << QByteArray("ABC abc aBc") << QStringList{"abc"} << QStringList{"000.000.000"} << 3;
        // bc inside abcd is painted with colour 1 over the middle, and both occurrences count.
        QTest::newRow("second keyword inside the first")
            << QByteArray("abcd") << QStringList{"abcd", "bc"} << QStringList{"0110"} << 2;
        // bc starts inside ab's match, so it is neither painted nor counted.
        QTest::newRow("second keyword across the first's border")
            << QByteArray("abc") << QStringList{"ab", "bc"} << QStringList{"00."} << 1;
        QTest::newRow("not across a line break")
            << QByteArray("a\r\nb") << QStringList{"ab"} << QStringList{".", "."} << 0;
        QTest::newRow("ninth keyword on the first colour again")
            << QByteArray("abcdefghi") << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"}
            << QStringList{"012345670"} << 9;
        // Each keyword is counted on its own, giving 2 × 2 = 4, and the later keyword's colour 1
        // covers the first.
        QTest::newRow("repeated keyword counted twice, later colour")
            << QByteArray("ab ab") << QStringList{"ab", "ab"} << QStringList{"11.11"} << 4;
        // After a match the search resumes past its end: matches at 0-1 and 2-3, with the fifth
        // 'a' left.
        QTest::newRow("occurrences do not overlap")
            << QByteArray("aaaaa") << QStringList{"aa"} << QStringList{"0000."} << 2;
        QTest::newRow("no keywords")
            << QByteArray("abc") << QStringList{} << QStringList{"..."} << 0;
        QTest::newRow("later lines after mixed line ends")
            << QByteArray("x\nab\r\nyab\n\rAB") << QStringList{"ab"}
            << QStringList{".", "00", ".00", "00"} << 3;
        // 中 and 文 take one unit each and 😀 takes two, so a, b, c sit at 4, 5, 6 and 中 at 7; "c中"
        // covers units 6 and 7.
        QTest::newRow("positions count UTF-16 units")
            << QByteArray("中文😀abc中") << QStringList{"c中"} << QStringList{"......00"} << 1;
        QTest::newRow("UTF-16 file") << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral("xAbx"))
                                     << QStringList{"ab"} << QStringList{".00."} << 1;
    }

    void highlights() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, backgrounds);
        QFETCH(int, count);
        Open(Write("marks.txt", bytes), keys);
        QTRY_COMPARE(viewer->panel0->text(), CountText(count));
        QCOMPARE(ViewerBackgrounds(viewer), backgrounds);
    }

    void selectionAtTheEnd_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");

        // The line break counts as one offset: "ab x" is 0-3, the break is 4, and "ab ab" holds ab
        // at 5-7 and 8-10. The last ab gives 8 and 10.
        QTest::newRow("last occurrence of the last keyword") << QStringList{"x", "ab"} << 8 << 10;
        // When the last keyword has no match, the caret stays at 0, even though ab matched.
        QTest::newRow("last keyword not found") << QStringList{"ab", "zz"} << 0 << 0;
        QTest::newRow("no keywords") << QStringList{} << 0 << 0;
    }

    void selectionAtTheEnd() {
        QFETCH(QStringList, keys);
        QFETCH(int, anchor);
        QFETCH(int, position);
        Open(Write("sel.txt", "ab x\nab ab\n"), keys);
        // The count differs per row, so only the common start of the count text is awaited.
        QTRY_VERIFY(viewer->panel0->text().startsWith(QStringLiteral(" 共有 ")));
        QCOMPARE(ViewerSelection(viewer), qMakePair(anchor, position));
    }

    void emptyFile() {
        Open(Write("empty.txt", QByteArray()), {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QCOMPARE(ViewerTextOf(viewer)->characterCount(), 0);
        // An empty document still reports one line.
        QCOMPARE(viewer->rveInfo->text().lineCount(), 1);
    }

    void removedFile() {
        Open(Write("there.txt", "abc abc"), {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(2));
        const int styles = viewer->textStyleCount();

        // The 0xFF byte is not valid UTF-8, and the window title shows it as U+FFFD.
        const std::string gone = FilePath("gone\xFF.txt");
        Open(gone, {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), kError);
        QCOMPARE(viewer->windowTitle(),
                 QStringLiteral("文件信息 ") + dir.filePath(QStringLiteral("gone\uFFFD.txt")));
        QCOMPARE(ShownText(viewer), QString());
        // A failed load adds no text styles, and the viewer stays visible.
        QCOMPARE(viewer->textStyleCount(), styles);
        QVERIFY(viewer->isVisible());
    }

    void styleCountGrowsEveryShow() {
        QCOMPARE(viewer->textStyleCount(), 6);
        const std::string path = Write("styles.txt", "alpha beta");
        Open(path, {"alpha", "beta", "gamma"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(2));
        Open(path, {"alpha", "beta", "gamma"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(2));
        // The count starts at 6 and is 12 after two shows with keywords; a show without keywords
        // leaves it at 12.
        QCOMPARE(viewer->textStyleCount(), 12);
        Open(path, {});
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QCOMPARE(viewer->textStyleCount(), 12);
    }

    void everyShowStartsAfresh() {
        Open(Write("first.txt", "abc\nabc"), {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(2));
        Open(Write("second.txt", "xyz"), {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        // The second file's lines and highlights replace the first's entirely.
        QCOMPARE(ViewerLines(viewer), QStringList{"xyz"});
        QCOMPARE(ViewerBackgrounds(viewer), QStringList{"..."});
    }

    void fileBeyondPathMax() {
        const DeepFile file(dir.path(), "deep keyword");
        QVERIFY(file.ok());
        QVERIFY(file.path().size() > PATH_MAX);
        Open(file.path(), {"keyword"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(1));
        QCOMPARE(ViewerLines(viewer), QStringList{"deep keyword"});
    }

    void fifoDoesNotBlock() {
        const std::string path = FilePath("pipe");
        // No process opens the FIFO for writing. A plain blocking open for reading would wait for
        // a writer, so finishing with an empty text shows the viewer does not wait.
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        Open(path, {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QCOMPARE(ShownText(viewer), QString());
    }

    void modalShowLoadsWhileTheLoopRuns() {
        viewer->fileName = Write("modal.txt", "one abc");
        viewer->keyList = Keys({"abc"});
        QString seen;
        // ExecViewer runs the lambda while the modal loop runs, so the count it records must
        // already be final at that moment.
        ExecViewer(viewer, [&] { seen = viewer->panel0->text(); });
        QCOMPARE(seen, CountText(1));
        QCOMPARE(viewer->windowTitle(),
                 QStringLiteral("文件信息 ") + QString::fromStdString(viewer->fileName));
    }

    void escapeClosesTheViewer() {
        viewer->fileName = Write("esc.txt", "text");
        bool closed = false;
        // A zero-delay timer fires once exec() has started its loop, so the key reaches the shown
        // dialog.
        QTimer::singleShot(0, viewer, [&] {
            QTest::keyClick(viewer->rveInfo, Qt::Key_Escape);
            closed = !viewer->isVisible();
        });
        // The fallback reject lets exec() return if Escape does nothing; closed then stays false
        // and the test fails.
        QTimer::singleShot(5000, viewer, [&] { viewer->reject(); });
        viewer->exec();
        QVERIFY(closed);
    }

    // F3 and Enter go forward, Shift with either backward, in document order (nested and
    // repeated keywords at their own places), wrapping around at both ends.
    void occurrenceToOccurrence() {
        // Offsets: abcd 0-4 (bc 1-3), line 2: x 5, ab 7-9, line 3: ab 10-12.
        Open(Write("next.txt", "abcd\nx ab\nab"), {"abcd", "bc", "ab"});
        // Four matches: abcd, bc, and ab twice.
        QTRY_COMPARE(viewer->panel0->text(), CountText(4));
        // The initial selection is the last occurrence of the last keyword.
        QCOMPARE(ViewerSelection(viewer), qMakePair(10, 12));
        QList<QPair<int, int>> forward;
        for (int i = 0; i < 5; ++i) {
            // Even passes press F3 and odd passes press Return.
            QTest::keyClick(viewer->rveInfo, i % 2 ? Qt::Key_Return : Qt::Key_F3);
            forward << ViewerSelection(viewer);
        }
        // Going forward from 10-12 wraps to 0-4. The nested bc at 1-3 follows abcd because it
        // starts later, and the sequence wraps again after 10-12.
        QCOMPARE(forward, (QList<QPair<int, int>>{{0, 4}, {1, 3}, {7, 9}, {10, 12}, {0, 4}}));
        QList<QPair<int, int>> backward;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(viewer->rveInfo, i % 2 ? Qt::Key_Return : Qt::Key_F3,
                            Qt::ShiftModifier);
            backward << ViewerSelection(viewer);
        }
        // Going backward from 0-4 wraps to 10-12.
        QCOMPARE(backward, (QList<QPair<int, int>>{{10, 12}, {7, 9}, {1, 3}}));
    }

    void noOccurrenceLeavesTheCaret() {
        Open(Write("none.txt", "abc\ndef"), {"zz"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QTest::keyClick(viewer->rveInfo, Qt::Key_F3);
        QCOMPARE(ViewerSelection(viewer), qMakePair(0, 0));
    }

    // Keys move the caret and, with Shift, the selection; Ctrl+C copies it with "\n" between lines.
    void keyboardSelectionAndCopy() {
        // Offsets: "first line" 0-9, CR LF as one at 10, "second" 11-16, break 17, then 中 18, 文
        // 19, 😀 20-21, z 22, end 23. Right twice gives 2; Shift+Down reaches 13 and Shift+End 17.
        Open(Write("keys.txt", "first line\r\nsecond\r\n中文😀z"));
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QWidget* view = viewer->rveInfo;
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(ViewerSelection(viewer), qMakePair(2, 17));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // The CR LF between the lines is copied as a single "\n".
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("rst line\nsecond"));

        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(ViewerSelection(viewer), qMakePair(23, 23));
        // A character outside the BMP is passed over whole.
        QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
        // The first Shift+Left moves from 23 past z to 22, and the second passes 😀 whole to 20.
        // The pair lists the lower offset first.
        QCOMPARE(ViewerSelection(viewer), qMakePair(20, 23));
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(ViewerSelection(viewer), qMakePair(0, 23));
        // The page is longer than the text: to the last line, at the caret's place across.
        QTest::keyClick(view, Qt::Key_PageDown);
        // The caret was at 0, column 0 of the first line, so PageDown lands at column 0 of the
        // last line, offset 18, and clears the selection.
        QCOMPARE(ViewerSelection(viewer), qMakePair(18, 18));

        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(ViewerSelection(viewer), qMakePair(0, 23));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("first line\nsecond\n中文😀z"));
    }

    // A selection set through the accessibility interface spans lines and is what gets copied.
    void copyOfASelectionSpanningLines() {
        Open(Write("span.txt", "alpha\r\nbeta\rgamma"));
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        // alpha is 0-4, break 5, beta 6-9, break 10, gamma 11-15. The range 3-13 gives "ha", beta
        // and "ga", and the lone CR is also copied as "\n".
        ViewerTextOf(viewer)->setSelection(0, 3, 13);
        QTest::keyClick(viewer->rveInfo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ha\nbeta\nga"));
    }

    void mouseSelectsAndDoubleClickTakesAWord() {
        Open(Write("mouse.txt", "hello brave world"));
        viewer->show();
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QAccessibleTextInterface* text = ViewerTextOf(viewer);
        QWidget* port = viewer->rveInfo->viewport();
        // characterRect gives screen coordinates, so they are mapped into the viewport. Offset 8
        // is the 'a' of brave, which spans 6-11.
        const QPoint brave = port->mapFromGlobal(text->characterRect(8).center());
        QTest::mouseDClick(port, Qt::LeftButton, {}, brave);
        QCOMPARE(ViewerSelection(viewer), qMakePair(6, 11));
        const QPoint first = port->mapFromGlobal(text->characterRect(0).topLeft());
        // Two pixels down puts the point inside the first line rather than on its top edge. The
        // shift-click at offset 5, the space, extends the selection to 0-5.
        QTest::mouseClick(port, Qt::LeftButton, {}, first + QPoint(0, 2));
        QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier,
                          port->mapFromGlobal(text->characterRect(5).topLeft()) + QPoint(0, 2));
        QCOMPARE(ViewerSelection(viewer), qMakePair(0, 5));
    }

    // A file whose size says 0 is read up to 16 MiB: pagemap would read for ever.
    void unsizedFileReadToItsLimit() {
        // The test allows 20 seconds and expects a non-empty text capped at 16 MiB.
        Open("/proc/self/pagemap", {"zz"});
        QTRY_VERIFY_WITH_TIMEOUT(viewer->panel0->text() == CountText(0), 20000);
        const int count = ViewerTextOf(viewer)->characterCount();
        QVERIFY2(count > 0 && count <= 16 * 1024 * 1024, qPrintable(QString::number(count)));

        Open("/proc/self/status", {"name"});
        // Matching ignores case, so "name" matches the leading "Name:".
        QTRY_COMPARE(viewer->panel0->text(), CountText(1));
        QVERIFY(ShownText(viewer).startsWith(QStringLiteral("Name:")));
    }

    // The first lines are shown before the whole file is read; after a start of plain ASCII, the
    // first bytes that are not UTF-8 tell the encoding, and the lines come again decoded with it.
    void decodingDecidedByTheWholeFile_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("shownTail");
        QTest::addColumn<int>("count");
        // 中文 in GBK; the file up to it is ASCII, valid in every reading.
        QTest::newRow("GBK far in")
            << QByteArray("key \xD6\xD0\xCE\xC4") << QStringLiteral("key 中文") << 2001;
        QTest::newRow("Latin-1 far in")
            << QByteArray("key r\xE9sum\xE9") << QStringLiteral("key résumé") << 2001;
        QTest::newRow("UTF-8 far in")
            << QByteArray("key 中文") << QStringLiteral("key 中文") << 2001;
    }

    void decodingDecidedByTheWholeFile() {
        QFETCH(QByteArray, tail);
        QFETCH(QString, shownTail);
        QFETCH(int, count);
        QByteArray bytes;
        for (int i = 0; i < 2000; ++i)
            bytes +=
                "line " + QByteArray::number(i) + " with a key in it, and more text after it\n";
        bytes += tail;
        QVERIFY(bytes.size() > 64 * 1024);
        Open(Write("late.txt", bytes), {"key"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(count));
        QCOMPARE(ViewerLines(viewer).size(), 2001);
        QCOMPARE(ViewerLines(viewer).last(), shownTail);
        // The tail's "key" opens the last line, so its first three units carry colour 0.
        QCOMPARE(ViewerBackgrounds(viewer).last().left(3), QStringLiteral("000"));
    }

    // Closing the viewer while the pass runs stops it; a later show loads on its own.
    void closingStopsThePass() {
        QByteArray big;
        // Each line is 34 bytes and needle starts at offset 17 within it.
        for (int i = 0; i < 200000; ++i)
            big += "some text with a needle inside it\n";
        const std::string path = Write("big.txt", big);
        Open(path, {"needle"});
        viewer->hide();
        // Hiding has to stop the pass at once, before any event processing.
        QVERIFY(!viewer->loading());
        Open(Write("small.txt", "needle"), {"needle"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(1));
        QCOMPARE(ShownText(viewer), QStringLiteral("needle"));
        Open(path, {"needle"});
        QTRY_COMPARE_WITH_TIMEOUT(viewer->panel0->text(), CountText(200000), 30000);
        QCOMPARE(ViewerSelection(viewer).first, 34 * 199999 + 17);
    }
};

QTEST_MAIN(TestTextInfo)
#include "tst_textinfo.moc"
