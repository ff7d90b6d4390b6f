// The file viewer window: loading, line ends, highlights in the document, messages and styles.

#include "UiTestSupport.h"

#include "ui/TextInfo.h"
#include "ui/TextLoading.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::ui;

namespace {

const QString kError = QStringLiteral("读取文件发生错误！");

QString CountText(int n) {
    return QStringLiteral(" 共有 %1 个匹配项").arg(n);
}

QByteArray Utf16Le(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

QStringList BlockTexts(const QTextDocument* document) {
    QStringList lines;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// Each line drawn as one character per unit: "." without a background, otherwise the index of
// its background in the viewer's highlight colours ("?" for any other colour).
QStringList Backgrounds(const TfrmText& viewer) {
    QStringList lines;
    const QTextDocument* document = viewer.rveInfo->document();
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        QString map(b.length() - 1, QChar(u'.'));
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QBrush background = fragment.charFormat().background();
            if (background.style() == Qt::NoBrush)
                continue;
            QChar mark(u'?');
            for (std::size_t i = 0; i < viewer.highlightColors.size(); ++i)
                if (viewer.highlightColors[i] == background.color()) {
                    mark = QChar(u'0' + static_cast<int>(i));
                    break;
                }
            for (int i = 0; i < fragment.length(); ++i)
                map[fragment.position() - b.position() + i] = mark;
        }
        lines << map;
    }
    return lines;
}

sorvane::TextList Keys(const QStringList& list) {
    sorvane::TextList keys;
    for (const QString& key : list)
        keys.push_back(key.toStdString());
    return keys;
}

// A file below a path longer than the kernel takes in one call, removed again at the end.
class DeepFile {
public:
    DeepFile(const QString& root, const QByteArray& content) : path_(root.toStdString()) {
        int dirFd = ::open(path_.c_str(), O_DIRECTORY | O_CLOEXEC);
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
        ok_ = fd >= 0 && ::write(fd, content.constData(),
                                 static_cast<std::size_t>(content.size())) == content.size();
        if (fd >= 0)
            ::close(fd);
        ::close(dirFd);
        path_ += "/deep.txt";
        root_ = root.toStdString();
    }
    ~DeepFile() {
        // Walk down again with descriptors and remove from the bottom up.
        std::vector<int> fds{::open(root_.c_str(), O_DIRECTORY | O_CLOEXEC)};
        for (int i = 0; i < kLevels && fds.back() >= 0; ++i)
            fds.push_back(::openat(fds.back(), kName.c_str(), O_DIRECTORY | O_CLOEXEC));
        if (fds.back() >= 0)
            ::unlinkat(fds.back(), "deep.txt", 0);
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
    static constexpr int kLevels = 24;
    inline static const std::string kName = std::string(200, 'd');
    std::string root_;
    std::string path_;
    bool ok_ = false;
};

} // namespace

class TestTextInfo : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    TfrmText* viewer = nullptr;

    std::string FilePath(const QString& name) const { return dir.filePath(name).toStdString(); }

    std::string Write(const QString& name, const QByteArray& bytes) {
        WriteFileBytes(dir.filePath(name), bytes);
        return FilePath(name);
    }

    // Hands the file and keywords over and shows the viewer, as the result list does.
    void Open(const std::string& path, const QStringList& keys = {}) {
        viewer->fileName = path;
        viewer->keyList = Keys(keys);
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

        auto* edit = Child<QPlainTextEdit>(viewer, "rveInfo");
        QVERIFY(edit);
        QVERIFY(!edit->isReadOnly());
        QCOMPARE(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(Child<QStatusBar>(viewer, "StatusBar1"));
        QVERIFY(Child<QLabel>(viewer, "panel0"));

        const QList<QColor> fixed{{255, 0, 255},   {0, 255, 0}, {0, 255, 255}, {166, 202, 240},
                                  {192, 220, 192}, {255, 0, 0}, {0, 0, 255}};
        for (int i = 0; i < fixed.size(); ++i)
            QCOMPARE(viewer->highlightColors[static_cast<std::size_t>(i)], fixed[i]);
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

        const QByteArray plain(502, 'x');
        QByteArray zeroAt3 = plain;
        zeroAt3[2] = '\0';
        QByteArray zeroAt502 = plain;
        zeroAt502[501] = '\0';
        QByteArray zeroFirst = plain;
        zeroFirst[0] = '\0';

        QTest::newRow("empty") << QByteArray() << 0ull << int(rvutEmpty);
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
        QCOMPARE(int(TestUnicodeBytes({head.constData(), std::size_t(head.size())}, size)), result);
    }

    void unicodeTestOnFiles() {
        QCOMPARE(RV_TestFileUnicode(FilePath("missing.txt")), rvutError);
        QCOMPARE(RV_TestFileUnicode(Write("u.txt", QByteArray("ab\0c", 4))), rvutYes);
        QByteArray late(600, 'x');
        late[502] = '\0'; // byte 503
        QCOMPARE(RV_TestFileUnicode(Write("late.txt", late)), rvutProbably);
    }

    // What the document holds: the choice of load and each load's decoding.
    void loading_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        QByteArray lateZero(504, 'x');
        lateZero[503] = '\0';

        QTest::newRow("UTF-8") << QByteArray("中文 text") << QStringLiteral("中文 text");
        QTest::newRow("invalid byte shows U+FFFD") << QByteArray("a\xFF"
                                                                 "b")
                                                   << QStringLiteral("a\uFFFDb");
        QTest::newRow("zero byte shows ?") << QByteArray("a\0b", 3) << QStringLiteral("a?b");
        QTest::newRow("odd size is narrow even with FF FE") << QByteArray("\xFF\xFE"
                                                                          " ")
                                                            << QStringLiteral("\uFFFD\uFFFD ");
        QTest::newRow("zero among bytes 3 to 502 selects UTF-16")
            << QByteArray("ab\0c", 4) << QStringLiteral("\u6261\u6300");
        QTest::newRow("zero only in the first two stays narrow")
            << QByteArray("\0abc", 4) << QStringLiteral("?abc");
        QTest::newRow("zero only beyond byte 502 stays narrow")
            << lateZero << QString(503, QChar(u'x')) + u'?';
        QTest::newRow("FF FE little-endian")
            << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral("中a")) << QStringLiteral("中a");
        QTest::newRow("FE FF big-endian")
            << QByteArray("\xFE\xFF\x4E\x2D\x00\x61", 6) << QStringLiteral("中a");
        QTest::newRow("unpaired surrogate shows U+FFFD")
            << QByteArray("\xFF\xFE\x00\xD8\x61\x00", 6) << QStringLiteral("\uFFFDa");
        QTest::newRow("surrogate pair kept")
            << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral("😀")) << QStringLiteral("😀");
    }

    void loading() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        Open(Write("load.txt", bytes));
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QCOMPARE(viewer->rveInfo->document()->toPlainText(), text);
    }

    void lineEnds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("CR LF, LF CR, CR, LF")
            << QByteArray("a\r\nb\n\rc\rd\ne") << QStringList{"a", "b", "c", "d", "e"};
        QTest::newRow("LF LF is two") << QByteArray("a\n\nb") << QStringList{"a", "", "b"};
        QTest::newRow("CR CR is two") << QByteArray("a\r\rb") << QStringList{"a", "", "b"};
        QTest::newRow("LF CR LF CR is two")
            << QByteArray("a\n\r\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("CR LF CR is two") << QByteArray("a\r\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("last line end opens no line") << QByteArray("a\r\n") << QStringList{"a"};
        QTest::newRow("paragraph separator stays in its line") << QByteArray("a\xE2\x80\xA9"
                                                                             "b\nc")
                                                               << QStringList{"a\uFFFDb", "c"};
        QTest::newRow("UTF-16 line ends")
            << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral("a\r\nb\rc"))
            << QStringList{"a", "b", "c"};
    }

    void lineEnds() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        Open(Write("lines.txt", bytes));
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QCOMPARE(BlockTexts(viewer->rveInfo->document()), lines);
    }

    void highlights_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("backgrounds");
        QTest::addColumn<int>("count");

        QTest::newRow("letter case ignored")
            << QByteArray("ABC abc aBc") << QStringList{"abc"} << QStringList{"000.000.000"} << 3;
        QTest::newRow("second keyword inside the first")
            << QByteArray("abcd") << QStringList{"abcd", "bc"} << QStringList{"0110"} << 2;
        QTest::newRow("second keyword across the first's border")
            << QByteArray("abc") << QStringList{"ab", "bc"} << QStringList{"00."} << 1;
        QTest::newRow("not across a line break")
            << QByteArray("a\r\nb") << QStringList{"ab"} << QStringList{".", "."} << 0;
        QTest::newRow("ninth keyword on the first colour again")
            << QByteArray("abcdefghi") << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"}
            << QStringList{"012345670"} << 9;
        QTest::newRow("repeated keyword counted twice, later colour")
            << QByteArray("ab ab") << QStringList{"ab", "ab"} << QStringList{"11.11"} << 4;
        QTest::newRow("occurrences do not overlap")
            << QByteArray("aaaaa") << QStringList{"aa"} << QStringList{"0000."} << 2;
        QTest::newRow("no keywords")
            << QByteArray("abc") << QStringList{} << QStringList{"..."} << 0;
        QTest::newRow("later lines after mixed line ends")
            << QByteArray("x\nab\r\nyab\n\rAB") << QStringList{"ab"}
            << QStringList{".", "00", ".00", "00"} << 3;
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
        QCOMPARE(Backgrounds(*viewer), backgrounds);
    }

    void selectionAtTheEnd_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");

        QTest::newRow("last occurrence of the last keyword") << QStringList{"x", "ab"} << 8 << 10;
        QTest::newRow("last keyword not found") << QStringList{"ab", "zz"} << 0 << 0;
        QTest::newRow("no keywords") << QStringList{} << 0 << 0;
    }

    void selectionAtTheEnd() {
        QFETCH(QStringList, keys);
        QFETCH(int, anchor);
        QFETCH(int, position);
        Open(Write("sel.txt", "ab x\nab ab\n"), keys);
        QTRY_VERIFY(viewer->panel0->text().startsWith(QStringLiteral(" 共有 ")));
        const QTextCursor cursor = viewer->rveInfo->textCursor();
        QCOMPARE(cursor.anchor(), anchor);
        QCOMPARE(cursor.position(), position);
    }

    void emptyFile() {
        Open(Write("empty.txt", QByteArray()), {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QCOMPARE(viewer->rveInfo->document()->blockCount(), 1);
        QVERIFY(viewer->rveInfo->document()->isEmpty());
    }

    void removedFile() {
        Open(Write("there.txt", "abc abc"), {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(2));
        const int styles = viewer->textStyleCount();

        const std::string gone = FilePath("gone\xFF.txt");
        Open(gone, {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), kError);
        QCOMPARE(viewer->windowTitle(),
                 QStringLiteral("文件信息 ") + dir.filePath(QStringLiteral("gone\uFFFD.txt")));
        QVERIFY(viewer->rveInfo->document()->isEmpty());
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
        QCOMPARE(BlockTexts(viewer->rveInfo->document()), QStringList{"xyz"});
        QCOMPARE(Backgrounds(*viewer), QStringList{"..."});
    }

    void fileBeyondPathMax() {
        const DeepFile file(dir.path(), "deep keyword");
        QVERIFY(file.ok());
        QVERIFY(file.path().size() > PATH_MAX);
        Open(file.path(), {"keyword"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(1));
        QCOMPARE(BlockTexts(viewer->rveInfo->document()), QStringList{"deep keyword"});
    }

    void fifoDoesNotBlock() {
        const std::string path = FilePath("pipe");
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        Open(path, {"abc"});
        QTRY_COMPARE(viewer->panel0->text(), CountText(0));
        QVERIFY(viewer->rveInfo->document()->isEmpty());
    }

    void modalShowLoadsBeforeTheLoop() {
        viewer->fileName = Write("modal.txt", "one abc");
        viewer->keyList = Keys({"abc"});
        QString seen;
        QTimer::singleShot(0, viewer, [&] {
            seen = viewer->panel0->text();
            viewer->done(QDialog::Accepted);
        });
        viewer->exec();
        QCOMPARE(seen, CountText(1));
        QCOMPARE(viewer->windowTitle(),
                 QStringLiteral("文件信息 ") + QString::fromStdString(viewer->fileName));
    }
};

QTEST_MAIN(TestTextInfo)
#include "tst_textinfo.moc"
