// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer reads each file in the encoding it was written in, names that encoding in its status
// bar, and decodes the file again with the one the user picks from the menu "编码". The files are
// written by the C library's iconv from the texts below.

#include "ViewerTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <iconv.h>

namespace {

QString CountText(int n) {
    return QStringLiteral(" 共有 %1 个匹配项").arg(n);
}

// The bytes of `text` in the iconv encoding `to`, or "<iconv failed>".
QByteArray Encode(const char* to, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<iconv failed>";
    QByteArray out(utf8.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(utf8.constData());
    std::size_t inLeft = static_cast<std::size_t>(utf8.size());
    char* o = out.data();
    std::size_t outLeft = static_cast<std::size_t>(out.size());
    const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok)
        return "<iconv failed>";
    out.resize(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

// `bytes` read as the iconv encoding `from`, or "<iconv failed>".
QString Decode(const char* from, const QByteArray& bytes) {
    const iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QStringLiteral("<iconv failed>");
    QByteArray out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    char* o = out.data();
    std::size_t outLeft = static_cast<std::size_t>(out.size());
    const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok)
        return QStringLiteral("<iconv failed>");
    out.resize(out.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(out);
}

// How the viewer shows bytes read as ISO-8859-1: each byte its character, a zero byte "?".
QString AsLatin1(const QByteArray& bytes) {
    QString text = QString::fromLatin1(bytes);
    text.replace(QChar(u'\0'), QChar(u'?'));
    return text;
}

QAction* EncodingAction(TfrmText* viewer, const QString& name) {
    for (QAction* action : viewer->mnuEncoding->actions())
        if (action->text() == name)
            return action;
    return nullptr;
}

} // namespace

class TestViewerEncoding : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

    std::string Write(const QString& name, const QByteArray& bytes) {
        WriteFileBytes(dir.filePath(name), bytes);
        return dir.filePath(name).toStdString();
    }

private slots:
    void decodesEachEncoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoding");

        const QString chinese =
            QStringLiteral("这是一个用于测试的中文文件。\n程序会在目录中查找文件名和内容。");
        const QString traditional =
            QStringLiteral("這是一個用於測試的中文檔案。\n程式會在目錄中搜尋檔案名稱和內容。");
        const QString japanese = QStringLiteral(
            "これはテスト用の日本語の文書です。\nプログラムは名前と内容を調べます。");
        const QString korean = QStringLiteral(
            "이것은 시험용 한국어 문서입니다.\n이 프로그램은 이름과 내용을 찾습니다.");
        const QString french = QStringLiteral(
            "Voilà un fichier français pour l’essai.\nLe programme compare “les noms”.");
        const QString german =
            QStringLiteral("Grüße aus München.\nDiese Datei enthält Wörter für den Test.");
        const QString russian =
            QStringLiteral("Это русский файл для проверки.\nПрограмма ищет имена и содержимое.");
        const QString mixed = QStringLiteral("所有文件 all files:\n这是一个测试。");
        QTest::newRow("GB18030") << Encode("GB18030", chinese) << chinese << "GB18030";
        QTest::newRow("Big5") << Encode("BIG5", traditional) << traditional << "Big5";
        QTest::newRow("Shift_JIS") << Encode("SHIFT_JIS", japanese) << japanese << "Shift_JIS";
        QTest::newRow("EUC-JP") << Encode("EUC-JP", japanese) << japanese << "EUC-JP";
        QTest::newRow("EUC-KR") << Encode("EUC-KR", korean) << korean << "EUC-KR";
        QTest::newRow("windows-1252") << Encode("CP1252", french) << french << "windows-1252";
        QTest::newRow("ISO-8859-1") << Encode("ISO-8859-1", german) << german << "ISO-8859-1";
        QTest::newRow("windows-1251") << Encode("CP1251", russian) << russian << "windows-1251";
        QTest::newRow("KOI8-R") << Encode("KOI8-R", russian) << russian << "KOI8-R";
        QTest::newRow("UTF-16LE without a mark")
            << Encode("UTF-16LE", mixed) << mixed << "UTF-16LE";
        QTest::newRow("UTF-16BE without a mark")
            << Encode("UTF-16BE", mixed) << mixed << "UTF-16BE";
        QTest::newRow("UTF-8") << chinese.toUtf8() << chinese << "UTF-8";
    }

    // Each file shows the text it was written from and names its encoding; read as ISO-8859-1
    // from the menu it shows its bytes one character each; the encoding it was written in, chosen
    // again, shows the text again.
    void decodesEachEncoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, encoding);
        TfrmText viewer;
        viewer.fileName = Write("view.txt", bytes);
        viewer.show();
        QTRY_COMPARE(viewer.panel0->text(), CountText(0));
        QCOMPARE(ShownText(&viewer), text);
        // windows-1252 and ISO-8859-1 read text without the bytes 80-9F alike.
        if (encoding == QStringLiteral("ISO-8859-1") &&
            viewer.panelEncoding->text() == QStringLiteral("windows-1252"))
            encoding = viewer.panelEncoding->text();
        QCOMPARE(viewer.panelEncoding->text(), encoding);
        QAction* current = EncodingAction(&viewer, encoding);
        QVERIFY(current);
        QVERIFY(current->isChecked());

        const QString other = encoding == QStringLiteral("ISO-8859-1")
                                  ? QStringLiteral("KOI8-R")
                                  : QStringLiteral("ISO-8859-1");
        QAction* otherAction = EncodingAction(&viewer, other);
        QVERIFY(otherAction);
        otherAction->trigger();
        QTRY_COMPARE(viewer.panelEncoding->text(), other);
        QTRY_COMPARE(viewer.panel0->text(), CountText(0));
        if (other == QStringLiteral("ISO-8859-1"))
            QCOMPARE(ShownText(&viewer), AsLatin1(bytes));
        else
            QCOMPARE(ShownText(&viewer), Decode("KOI8-R", bytes));
        QVERIFY(ShownText(&viewer) != text);
        QVERIFY(otherAction->isChecked());
        QVERIFY(!current->isChecked());

        current->trigger();
        QTRY_COMPARE(viewer.panelEncoding->text(), encoding);
        QTRY_COMPARE(viewer.panel0->text(), CountText(0));
        QCOMPARE(ShownText(&viewer), text);
    }

    // A start of plain ASCII longer than the sample the encoding is told from: the first lines
    // that are not ASCII tell it, the lines already indexed are read again with it, and the
    // keyword is counted in the text it was written in.
    void encodingToldPastAnAsciiStart_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoding");
        const QString chinese = QStringLiteral("这是一个中文文件。\n中文的第二行。");
        const QString traditional = QStringLiteral("這是一個中文檔案。\n中文的第二行程式。");
        QTest::newRow("GB18030") << Encode("GB18030", chinese) << chinese << "GB18030";
        QTest::newRow("Big5") << Encode("BIG5", traditional) << traditional << "Big5";
        QTest::newRow("UTF-8") << chinese.toUtf8() << chinese << "UTF-8";
    }

    void encodingToldPastAnAsciiStart() {
        QFETCH(QByteArray, tail);
        QFETCH(QString, text);
        QFETCH(QString, encoding);
        QByteArray bytes;
        while (bytes.size() < 100000)
            bytes += "plain ascii line\n";
        const int asciiLines = static_cast<int>(bytes.count('\n'));
        TfrmText viewer;
        viewer.fileName = Write("late.txt", bytes + tail);
        viewer.keyList = {"中文"};
        viewer.show();
        QTRY_COMPARE(viewer.panel0->text(), CountText(2));
        QCOMPARE(viewer.panelEncoding->text(), encoding);
        const QStringList lines = ViewerLines(&viewer);
        QCOMPARE(lines.size(), asciiLines + 2);
        QCOMPARE(lines.first(), QStringLiteral("plain ascii line"));
        QCOMPARE(lines.mid(asciiLines).join(u'\n'), text);
    }

    // The menu offers every encoding once; a new show reads the next file by its own start again.
    void choiceHoldsForOneShow() {
        TfrmText viewer;
        QCOMPARE(viewer.mnuEncoding->title(), QStringLiteral("编码"));
        QCOMPARE(viewer.mnuEncoding->actions().size(), 12);
        const QString big5Text = QStringLiteral("這是一個用於測試的中文檔案。");
        viewer.fileName = Write("big5.txt", Encode("BIG5", big5Text));
        viewer.keyList = {"中文"};
        viewer.show();
        QTRY_COMPARE(viewer.panel0->text(), CountText(1));
        EncodingAction(&viewer, QStringLiteral("GB18030"))->trigger();
        QTRY_COMPARE(viewer.panelEncoding->text(), QStringLiteral("GB18030"));
        QTRY_COMPARE(viewer.panel0->text(), CountText(0));
        viewer.hide();
        viewer.show();
        QTRY_COMPARE(viewer.panelEncoding->text(), QStringLiteral("Big5"));
        QTRY_COMPARE(viewer.panel0->text(), CountText(1));
        QCOMPARE(ShownText(&viewer), big5Text);
    }
};

QTEST_MAIN(TestViewerEncoding)
#include "tst_viewerencoding.moc"
