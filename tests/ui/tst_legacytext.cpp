// SPDX-License-Identifier: GPL-3.0-or-later
// Text and file names in the legacy Chinese encoding GBK / GB18030: the viewer shows them
// decoded, the result list, the viewer caption and the copied path show such names readably
// while opening and copying keep the true bytes.

#include "ViewerTestSupport.h"

#include "ui/DisplayText.h"
#include "ui/ResultModel.h"

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <fcntl.h>
#include <unistd.h>

namespace {

// GBK bytes of the texts the cases use.
const QByteArray kGbZhongWen("\xD6\xD0\xCE\xC4");                                 // 中文
const QByteArray kGbNameTxt("\xD6\xD0\xCE\xC4.txt");                              // 中文.txt
const QByteArray kGbSentence("\xD5\xE2\xCA\xC7\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE"); // 这是中文文本

QString CountText(int n) {
    return QStringLiteral(" 共有 %1 个匹配项").arg(n);
}

std::string Bytes(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A file whose path holds any bytes (QFile and QTemporaryDir take names as text, so they can
// neither make nor remove it), removed again at the end.
class RawFile {
public:
    RawFile(std::string path, const QByteArray& content) : path_(std::move(path)) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok_ = fd >= 0 && ::write(fd, content.constData(),
                                 static_cast<std::size_t>(content.size())) == content.size();
        if (fd >= 0)
            ::close(fd);
    }
    ~RawFile() { ::unlink(path_.c_str()); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

} // namespace

class TestLegacyText : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

    std::string Write(const QString& name, const QByteArray& bytes) {
        WriteFileBytes(dir.filePath(name), bytes);
        return dir.filePath(name).toStdString();
    }

private slots:
    void cleanup() {
        if (frmMain)
            DestroyForms();
    }

    // ---- the viewer --------------------------------------------------------------------------

    void viewerDecodes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        QTest::newRow("GBK text") << kGbSentence + " ok" << QStringLiteral("这是中文文本 ok");
        QTest::newRow("GBK lines")
            << kGbZhongWen + "\r\n" + kGbZhongWen << QStringLiteral("中文\n中文");
        QTest::newRow("GB18030 four-byte character")
            << QByteArray("a\x94\x39\xFC\x36") << QStringLiteral("a😀");
        QTest::newRow("zero byte in GBK text shows ?")
            << QByteArray("\xD6\xD0\0\xCE\xC4", 5) << QStringLiteral("中?文");
        // The same bytes would decode as GB18030 too (涓枃), but valid UTF-8 comes first.
        QTest::newRow("valid UTF-8 stays UTF-8") << QByteArray("中文") << QStringLiteral("中文");
        // Western and Cyrillic text reads as such, not as replacement characters.
        QTest::newRow("Latin-1 text")
            << QByteArray("r\xE9sum\xE9 na\xEFve") << QStringLiteral("résumé naïve");
        QTest::newRow("windows-1251 text")
            << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xDD\xF2\xEE \xF4\xE0\xE9\xEB.")
            << QStringLiteral("Привет, мир! Это файл.");
        QTest::newRow("UTF-8 with one damaged byte")
            << QByteArray("中文 \x80 text") << QStringLiteral("中文 \uFFFD text");
    }

    void viewerDecodes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        TfrmText viewer;
        viewer.fileName = Write("view.txt", bytes);
        viewer.show();
        QTRY_COMPARE(viewer.panel0->text(), CountText(0));
        QCOMPARE(ShownText(&viewer), text);
    }

    void viewerHighlightsKeywordsInGbkText() {
        TfrmText viewer;
        viewer.fileName = Write("gbk.txt", kGbSentence + "\n" + kGbZhongWen);
        viewer.keyList = {"中文", "本"};
        viewer.show();
        QTRY_COMPARE(viewer.panel0->text(), CountText(3));
        const QStringList marks = ViewerBackgrounds(&viewer);
        // 这是中文文本 / 中文
        QCOMPARE(marks, QStringList({"..00.1", "00"}));
    }

    // A Latin-1 file the search lists for "sum" shows it highlighted: its ASCII letters are not
    // swallowed into two-byte characters.
    void viewerHighlightsAsciiKeywordsInLatin1Text() {
        TfrmText viewer;
        viewer.fileName = Write("latin1.txt", "r\xE9sum\xE9\r\nSUMMARY");
        viewer.keyList = {"sum"};
        viewer.show();
        QTRY_COMPARE(viewer.panel0->text(), CountText(2));
        QCOMPARE(ViewerBackgrounds(&viewer), QStringList({"..000.", "000...."}));
    }

    // ---- names -------------------------------------------------------------------------------

    void pathDisplayText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");

        QTest::newRow("UTF-8 path")
            << QByteArray("/home/文档/a.txt") << QStringLiteral("/home/文档/a.txt");
        QTest::newRow("GBK name") << kGbNameTxt << QStringLiteral("中文.txt");
        QTest::newRow("GBK name under UTF-8 folders")
            << QByteArray("/home/文档/") + kGbNameTxt << QStringLiteral("/home/文档/中文.txt");
        QTest::newRow("GBK folder, UTF-8 name") << QByteArray("/data/") + kGbZhongWen + "/报告.txt"
                                                << QStringLiteral("/data/中文/报告.txt");
        QTest::newRow("valid in neither shows U+FFFD")
            << QByteArray("/tmp/caf\xE9") << QStringLiteral("/tmp/caf\uFFFD");
        QTest::newRow("byte 80 is no GB18030 character") << QByteArray("/tmp/\x80"
                                                                       "a")
                                                         << QStringLiteral("/tmp/\uFFFDa");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void pathDisplayText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(PathDisplayText(Bytes(bytes)), shown);
    }

    // ---- the search -------------------------------------------------------------------------

    // One search lists the same Chinese text stored as UTF-8, GBK, UTF-16 LE and UTF-16 BE, but
    // not a file that holds the keyword's GBK bytes only off a character start.
    void oneSearchFindsEveryEncoding() {
        QTemporaryDir history;
        QTemporaryDir tree;
        QVERIFY(history.isValid() && tree.isValid());
        const QString sentence = QStringLiteral("这是中文文本");
        WriteFileBytes(tree.filePath("utf8.txt"), sentence.toUtf8());
        WriteFileBytes(tree.filePath("gbk.txt"), kGbSentence);
        QByteArray le("\xFF\xFE"), be("\xFE\xFF");
        for (QChar c : sentence) {
            le += char(c.unicode() & 0xFF);
            le += char(c.unicode() >> 8);
            be += char(c.unicode() >> 8);
            be += char(c.unicode() & 0xFF);
        }
        WriteFileBytes(tree.filePath("utf16le.txt"), le);
        WriteFileBytes(tree.filePath("utf16be.txt"), be);
        // A lead byte takes the first byte of 中: the GBK bytes of 中文 start inside a character.
        WriteFileBytes(tree.filePath("offstart.txt"), "\xC4" + kGbZhongWen);

        CreateFormsWithHistory(history.filePath(QStringLiteral("path.ini")));
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree.path());
        Child<QLineEdit>(frmMain, "txtKey")->setText(QStringLiteral("中文"));
        Child<QLineEdit>(frmMain, "txtFilter")->setText(QStringLiteral("*.txt"));
        auto* find = Child<QPushButton>(frmMain, "btnFind");
        find->click();
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(Child<QLabel>(frmMain, "panel2")->text(), QStringLiteral("完成"));

        ResultModel* model = frmMain->resultModel();
        QStringList listed;
        for (int row = 0; row < model->rowCount(); ++row)
            listed << model->index(row, ResultModel::CaptionColumn).data().toString();
        listed.sort();
        QCOMPARE(listed,
                 QStringList({"../gbk.txt", "../utf16be.txt", "../utf16le.txt", "../utf8.txt"}));
        QCOMPARE(Child<QLabel>(frmMain, "panel1")->text(),
                 QStringLiteral("其中 4 个文件批配关键字"));
    }

    // A file whose name is GBK bytes: listed readably, opened, and its path copied with the
    // true bytes for other programs.
    void gbkNamedFileIsListedReadablyAndOpens() {
        QTemporaryDir history;
        QTemporaryDir tree;
        QVERIFY(history.isValid() && tree.isValid());
        const std::string root = tree.path().toStdString();
        const std::string path = root + "/" + Bytes(kGbNameTxt);
        const RawFile file(path, kGbSentence);
        QVERIFY(file.ok());
        const QString shownPath = tree.path() + QStringLiteral("/中文.txt");

        CreateFormsWithHistory(history.filePath(QStringLiteral("path.ini")));
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(tree.path());
        Child<QLineEdit>(frmMain, "txtKey")->setText(QStringLiteral("文本"));
        Child<QLineEdit>(frmMain, "txtFilter")->setText(QStringLiteral("*.txt"));
        auto* find = Child<QPushButton>(frmMain, "btnFind");
        find->click();
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());

        ResultModel* model = frmMain->resultModel();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->fullPath(0), path);
        QCOMPARE(model->index(0, ResultModel::CaptionColumn).data().toString(),
                 QStringLiteral("../中文.txt"));
        QCOMPARE(model->index(0, ResultModel::FullPathColumn).data().toString(), shownPath);

        auto* list = Child<QTreeView>(frmMain, "lvFile");
        list->setCurrentIndex(model->index(0, 0));

        Child<QAction>(frmMain, "copyPath")->trigger();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(copied->text(), shownPath);
        QCOMPARE(copied->formats(), QStringList{QStringLiteral("text/plain")});

        // The viewer is modal: look at it from inside its loop once loaded, then close it.
        QString caption, panel, text;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, frmText, [&] {
            if (!frmText->isVisible() || frmText->loading())
                return;
            caption = frmText->windowTitle();
            panel = frmText->panel0->text();
            text = ShownText(frmText);
            frmText->close();
        });
        poll.start(5);
        Child<QAction>(frmMain, "openFile")->trigger();
        poll.stop();
        QCOMPARE(frmText->fileName, path);
        QCOMPARE(caption, QStringLiteral("文件信息 ") + shownPath);
        QCOMPARE(panel, CountText(1));
        QCOMPARE(text, QStringLiteral("这是中文文本"));
    }
};

QTEST_MAIN(TestLegacyText)
#include "tst_legacytext.moc"
