// SPDX-License-Identifier: GPL-3.0-or-later
// The folder history as the main window reads it at start and writes it when it closes.

#include "UiTestSupport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <fcntl.h>
#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the marker "<unreadable>", so that it never compares equal to
// an empty file.
QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

QStringList ItemTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Each item keeps the raw bytes of its entry under Qt::UserRole; the tests compare these bytes,
// not the display text, with the file.
QList<QByteArray> ItemBytes(const QComboBox* box) {
    QList<QByteArray> bytes;
    for (int i = 0; i < box->count(); ++i)
        bytes << box->itemData(i, Qt::UserRole).toByteArray();
    return bytes;
}

// Builds a sorvane::TextList from C strings, in order, for comparison with pathList.
sorvane::TextList Texts(std::initializer_list<const char*> texts) {
    sorvane::TextList list;
    for (const char* text : texts)
        list.emplace_back(text);
    return list;
}

// While alive, this thread's file accesses are checked as the user nobody, so folder rights hold
// even when the tests run as root.
class FileRightsOfNobody {
public:
    // Only the root user is switched; for any other user its own rights apply and nothing changes.
    FileRightsOfNobody() {
        if (::geteuid() != 0)
            return;
        // setfsgid and setfsuid return the previous value, which is kept for the destructor; only
        // this thread's file-rights ids change.
        oldGid = ::setfsgid(65534);
        oldUid = ::setfsuid(65534);
        dropped = true;
    }
    // Gives back the user before the group, the reverse of the order in which they were taken.
    ~FileRightsOfNobody() {
        if (dropped) {
            ::setfsuid(oldUid);
            ::setfsgid(oldGid);
        }
    }

private:
    // Set only when the ids were switched, so the destructor restores nothing otherwise.
    bool dropped = false;
    int oldUid = 0;
    int oldGid = 0;
};

// Laying out random bytes as text makes the font code warn once per font about scripts it cannot
// shape; those warnings say nothing about the history and would bury the test's own output.
QtMessageHandler previousHandler = nullptr;
// Drops just the messages that contain this text and hands every other one to the handler that was
// there before; previousHandler must be set before this handler is installed.
void DropFontShapingWarnings(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (message.contains(QLatin1String("OpenType support missing")))
        return;
    previousHandler(type, context, message);
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    // Windows are closed and created many times in one run; without this the application would
    // quit at the first close.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() {
        // A new folder for each test, so no history file is shared between tests.
        tempDir = std::make_unique<QTemporaryDir>();
        QVERIFY(tempDir->isValid());
    }
    void cleanup() {
        // The forms go first, then the rights of "ro" are given back, then the folder is removed;
        // the result of chmod is not checked, since most tests have no "ro" folder.
        DestroyForms();
        // Give back the rights a test took away, so the folder can be removed.
        ::chmod(QFile::encodeName(dir().filePath("ro")).constData(), 0755);
        tempDir.reset();
    }

    void repeatsStayInTheBoxButNotInTheFile() {
        const QString file = dir().filePath("path.ini");
        // The file holds /data twice: pathList keeps it once, the box keeps all three lines, and
        // the last one is selected.
        WriteFileBytes(file, "/data\r\n/srv\r\n/data\r\n");
        CreateFormsWithHistory(file);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        QVERIFY(cmbPath);

        QCOMPARE(frmMain->pathList, Texts({"/data", "/srv"}));
        QCOMPARE(ItemTexts(cmbPath), QStringList({"/data", "/srv", "/data"}));
        QCOMPARE(cmbPath->currentIndex(), 2);
        QCOMPARE(cmbPath->currentText(), QStringLiteral("/data"));

        // The window is shown so that close goes as it does for a user; closing writes pathList,
        // so the repeat is gone from the file.
        frmMain->show();
        QVERIFY(frmMain->close());
        QCOMPARE(ReadFileBytes(file), QByteArray("/data\r\n/srv\r\n"));
    }

    void foldersDifferingInCaseAreTwoEntries() {
        const QString file = dir().filePath("path.ini");
        // The two names differ in case only; both stay in the list and in the file.
        WriteFileBytes(file, "/Data\r\n/data\r\n");
        CreateFormsWithHistory(file);
        QCOMPARE(frmMain->pathList, Texts({"/Data", "/data"}));
        frmMain->show();
        QVERIFY(frmMain->close());
        QCOMPARE(ReadFileBytes(file), QByteArray("/Data\r\n/data\r\n"));
    }

    void missingFileLeavesTheBoxEmpty() {
        // Neither the folder nor the file exists; the window starts with an empty box and an empty
        // list.
        const QString file = dir().filePath("absent/path.ini");
        CreateFormsWithHistory(file);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        QVERIFY(cmbPath);
        QCOMPARE(cmbPath->count(), 0);
        QCOMPARE(cmbPath->currentText(), QString());
        QVERIFY(frmMain->pathList.empty());
    }

    void onlyCrLfGivesAnEmptyEntryThatIsNotWrittenBack() {
        const QString file = dir().filePath("path.ini");
        // The empty line between two CR LF pairs is an entry in memory and in the box, but closing
        // leaves it out of the file.
        WriteFileBytes(file, "/a\r\n\r\n/b\r\n");
        CreateFormsWithHistory(file);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        QCOMPARE(frmMain->pathList, Texts({"/a", "", "/b"}));
        QCOMPARE(ItemTexts(cmbPath), QStringList({"/a", "", "/b"}));
        QCOMPARE(cmbPath->currentText(), QStringLiteral("/b"));
        frmMain->show();
        QVERIFY(frmMain->close());
        QCOMPARE(ReadFileBytes(file), QByteArray("/a\r\n/b\r\n"));
    }

    void longLineIsReadBackWhole() {
        // One slash and 599 letters: a line of 600 bytes, read into a single entry and written
        // back unchanged.
        const QByteArray line = "/" + QByteArray(599, 'L');
        const QString file = dir().filePath("path.ini");
        WriteFileBytes(file, line + "\r\n");
        CreateFormsWithHistory(file);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        QCOMPARE(frmMain->pathList, sorvane::TextList{line.toStdString()});
        QCOMPARE(cmbPath->count(), 1);
        QCOMPARE(cmbPath->currentText(), QString::fromLatin1(line));
        frmMain->show();
        QVERIFY(frmMain->close());
        QCOMPARE(ReadFileBytes(file), line + "\r\n");
    }

    // A folder name that is not valid UTF-8 cannot be told from its display text; its item keeps
    // the bytes, and the file gets them back unchanged.
    void invalidUtf8BytesSurviveTheRoundTrip() {
        // The length is given, so all 8 bytes are kept; 0xe9, 0xff and 0xfe are not valid UTF-8.
        const QByteArray name("/caf\xe9/\xff\xfe", 8);
        const QString file = dir().filePath("path.ini");
        WriteFileBytes(file, name + "\r\n/plain\r\n");
        CreateFormsWithHistory(file);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        QCOMPARE(ItemBytes(cmbPath), QList<QByteArray>({name, "/plain"}));
        QCOMPARE(frmMain->pathList.front(), name.toStdString());
        frmMain->show();
        QVERIFY(frmMain->close());
        QCOMPARE(ReadFileBytes(file), name + "\r\n/plain\r\n");
    }

    void binaryGarbageLoadsWithoutCrash() {
        QByteArray garbage;
        quint32 state = 2024;
        for (int i = 0; i < 100000; ++i) {
            // A fixed seed and a fixed step give the same 100000 bytes on every run; the top byte
            // of each state is used.
            state = state * 1664525u + 1013904223u;
            garbage.append(static_cast<char>(state >> 24));
        }
        const QString file = dir().filePath("path.ini");
        WriteFileBytes(file, garbage);
        previousHandler = qInstallMessageHandler(DropFontShapingWarnings);
        // The scope guard puts the old handler back on every way out, including a failed check.
        auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
        CreateFormsWithHistory(file);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        QVERIFY(cmbPath->count() > 0);
        // As with a normal file, the last entry is selected.
        QCOMPARE(cmbPath->currentIndex(), cmbPath->count() - 1);
        // Every item keeps its bytes; together they are the file without its line breaks.
        QByteArray joined;
        for (const QByteArray& bytes : ItemBytes(cmbPath))
            joined += bytes;
        QByteArray expected = garbage;
        // Every CR and LF byte is removed here, paired or alone, so the check holds that each one
        // ends or splits an entry and that no other byte is lost or changed.
        expected.replace('\r', QByteArray()).replace('\n', QByteArray());
        QCOMPARE(joined, expected);
        QVERIFY(frmMain->close());
    }

    void fifoInPlaceOfTheFileIsIgnored() {
        const QString file = dir().filePath("path.ini");
        // A FIFO stands where the file should be; opening one for reading with no writer would
        // block, yet the window starts with an empty box.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
        CreateFormsWithHistory(file);
        QCOMPARE(Child<QComboBox>(frmMain, "cmbPath")->count(), 0);
    }

    void newFolderIsWrittenLastAndSelectedNextTime() {
        const QString file = dir().filePath("path.ini");
        WriteFileBytes(file, "/old\r\n");
        CreateFormsWithHistory(file);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        const QString folder = dir().path();
        cmbPath->setEditText(folder);
        // Find adds the typed folder to pathList after /old; the wait lets the search end before
        // the window is closed.
        QTest::mouseClick(Child<QPushButton>(frmMain, "btnFind"), Qt::LeftButton);
        QTRY_COMPARE(frmMain->pathList.size(), std::size_t{2});
        QTRY_VERIFY(!frmMain->searchRunning() &&
                    Child<QPushButton>(frmMain, "btnFind")->isEnabled());
        frmMain->show();
        QVERIFY(frmMain->close());
        // The new folder is written last, in its file name encoding, and at the next start it is
        // the selected entry.
        QCOMPARE(ReadFileBytes(file), "/old\r\n" + QFile::encodeName(folder) + "\r\n");

        DestroyForms();
        CreateFormsWithHistory(file);
        QCOMPARE(Child<QComboBox>(frmMain, "cmbPath")->currentText(), folder);
    }

    void readOnlyFolderStillLetsTheWindowClose() {
        // Others may read and enter the temporary folder, so the user nobody can reach "ro" below
        // it.
        QVERIFY(QFile::setPermissions(dir().path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup | QFile::ReadOther |
                                                        QFile::ExeOther));
        const QString folder = dir().filePath("ro");
        const QString file = folder + "/path.ini";
        WriteFileBytes(file, "/kept\r\n");
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        // The file stays writable for its owner, but no new file can be made in the 0555 folder.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);

        CreateFormsWithHistory(file);
        QCOMPARE(frmMain->pathList, Texts({"/kept"}));
        frmMain->pathList.emplace_back("/added");
        frmMain->show();
        {
            FileRightsOfNobody nobody;
            // If nobody can still create a file here, the rights were not dropped and the test
            // cannot show anything.
            const QByteArray probe = QFile::encodeName(folder + "/probe");
            const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) {
                ::close(fd);
                ::unlink(probe.constData());
                QSKIP("cannot drop file rights to test a read-only folder");
            }
            // Saving cannot succeed, but the window still closes.
            QVERIFY(frmMain->close());
        }
        QVERIFY(!frmMain->isVisible());
        // The file keeps its old content without "/added", and no other file is left beside it.
        QCOMPARE(ReadFileBytes(file), QByteArray("/kept\r\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"path.ini"}));
    }

    // A file in place of the folder fails for any user, root included.
    void unwritableLocationStillLetsTheWindowClose() {
        const QString blocker = dir().filePath("blocker");
        WriteFileBytes(blocker, "not a folder");
        // The history path lies under a plain file, so no folder for it can be made.
        CreateFormsWithHistory(blocker + "/path.ini");
        frmMain->pathList.emplace_back("/added");
        frmMain->show();
        QVERIFY(frmMain->close());
        QVERIFY(!frmMain->isVisible());
        // The blocking file is left as it was.
        QCOMPARE(ReadFileBytes(blocker), QByteArray("not a folder"));
    }

    // An installed program keeps its history in the user's configuration folder: a read-only
    // program folder with an old path.ini beside it (read at the first start only), and a folder
    // under /usr, which root could write to but must not.
    void historyKeptAcrossTwoStartsOfAnInstalledProgram_data() {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("read-only folder with an old file") << true;
        QTest::newRow("folder under /usr") << false;
    }
    void historyKeptAcrossTwoStartsOfAnInstalledProgram() {
        QFETCH(bool, readOnlyFolder);
        QVERIFY(QFile::setPermissions(dir().path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup | QFile::ReadOther |
                                                        QFile::ExeOther));
        // The program's folder is /usr/bin unless the row asks for a read-only folder with an old
        // file.
        QString program = QStringLiteral("/usr/bin");
        if (readOnlyFolder) {
            program = dir().filePath("ro");
            WriteFileBytes(program + "/path.ini", "/old\r\n");
            QVERIFY(::chmod(QFile::encodeName(program + "/path.ini").constData(), 0644) == 0);
            QVERIFY(::chmod(QFile::encodeName(program).constData(), 0555) == 0);
        } else if (QFileInfo::exists(program + "/path.ini")) {
            QSKIP("/usr/bin holds a path.ini already");
        }
        const QString config = dir().filePath("config");
        // Where the history is expected: the sorvane folder under the configuration folder set
        // just below.
        const QString kept = config + "/sorvane/path.ini";
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // The window takes `program` as the folder of its program; the scope guard clears this and
        // restores XDG_CONFIG_HOME on every way out.
        TfrmMain::executableFolderOverride = program.toStdString();
        auto restore = qScopeGuard([&] {
            TfrmMain::executableFolderOverride.clear();
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        // Root writes anywhere: the program's folder is judged with the rights of a user.
        const auto start = [&] {
            // The forms are created while file accesses are judged as nobody, as the surrounding
            // comment explains.
            FileRightsOfNobody nobody;
            CreateForms();
        };
        // Only the read-only folder holds an old file, so only that row starts with an entry.
        const QStringList before = readOnlyFolder ? QStringList{"/old"} : QStringList{};

        start();
        // In both rows the history file in use is the one in the configuration folder.
        QCOMPARE(QString::fromStdString(frmMain->iniFileName), kept);
        auto* cmbPath = Child<QComboBox>(frmMain, "cmbPath");
        QCOMPARE(ItemTexts(cmbPath), before);
        const QString folder = dir().path();
        cmbPath->setEditText(folder);
        QTest::mouseClick(Child<QPushButton>(frmMain, "btnFind"), Qt::LeftButton);
        QTRY_VERIFY(!frmMain->searchRunning() &&
                    Child<QPushButton>(frmMain, "btnFind")->isEnabled());
        frmMain->show();
        QVERIFY(frmMain->close());
        DestroyForms();

        start();
        QCOMPARE(ItemTexts(Child<QComboBox>(frmMain, "cmbPath")), before + QStringList{folder});
        QCOMPARE(Child<QComboBox>(frmMain, "cmbPath")->currentText(), folder);
        // The written file holds the entries joined by CR LF plus a final CR LF, such as
        // "/old\r\n" then the folder's bytes and "\r\n".
        QCOMPARE(ReadFileBytes(kept),
                 QFile::encodeName((before + QStringList{folder}).join("\r\n")) + "\r\n");
        // Nothing was written beside the program.
        if (readOnlyFolder) {
            QCOMPARE(ReadFileBytes(program + "/path.ini"), QByteArray("/old\r\n"));
            QCOMPARE(QDir(program).entryList(QDir::Files | QDir::Hidden),
                     QStringList({"path.ini"}));
        } else {
            QVERIFY(!QFileInfo::exists(program + "/path.ini"));
        }
    }

    // Dotfile managers keep path.ini as a link into their own folder: the link stays, the file
    // it leads to gets the history.
    void linkedHistoryFileStaysALinkWithItsTargetUpdated() {
        const QString target = dir().filePath("dotfiles/path.ini");
        WriteFileBytes(target, "/a\r\n");
        QVERIFY(dir().mkpath("config"));
        const QString link = dir().filePath("config/path.ini");
        // The link target is relative, taken from the config folder where the link lies.
        QVERIFY(QFile::link("../dotfiles/path.ini", link));
        CreateFormsWithHistory(link);
        QCOMPARE(frmMain->pathList, Texts({"/a"}));
        frmMain->pathList.emplace_back("/b");
        frmMain->show();
        QVERIFY(frmMain->close());
        // After closing, the path is still a link to the same target, the target has the added
        // entry, and no other file was made beside it.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
        QCOMPARE(ReadFileBytes(target), QByteArray("/a\r\n/b\r\n"));
        QCOMPARE(QDir(dir().filePath("dotfiles")).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"path.ini"}));
    }

private:
    // A QDir of the current test's temporary folder; it is valid only between init and cleanup.
    QDir dir() const { return QDir(tempDir->path()); }

    std::unique_ptr<QTemporaryDir> tempDir;
};

// The moc include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestHistory)
#include "tst_history.moc"
