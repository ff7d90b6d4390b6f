// SPDX-License-Identifier: GPL-3.0-or-later
// Find's check of the folder and the folder chooser's check of its start folder run on a thread:
// a folder that does not answer never holds the window. The checks are held through their seam,
// and once on a real folder whose file system hangs (FUSE).

#include "RunGate.h"
#include "SearchWindowFixture.h"
#include "ui/FolderCheck.h"

#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// A FUSE file system (hanging_fs.py) whose folder "dead" does not answer until released.
class HangingFileSystem {
public:
    ~HangingFileSystem() { stop(); }

    // Mounts it; gives why not when it cannot be done here.
    QString start() {
        const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0)
            return QStringLiteral("no usable /dev/fuse: %1").arg(qt_error_string(errno));
        ::close(fuse);
        if (!mountPoint.isValid())
            return QStringLiteral("no temporary folder");
        process.setProgram(QStringLiteral("/usr/bin/python3"));
        process.setArguments({QStringLiteral(SORVANE_UI_TEST_DIR "/hanging_fs.py"), folder()});
        process.start();
        if (!process.waitForStarted())
            return QStringLiteral("cannot start the file system: ") + process.errorString();
        for (int i = 0; i < 200; ++i) {
            if (mounted())
                return {};
            if (process.waitForFinished(50))
                break;
        }
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        stop();
        return QStringLiteral("cannot mount a FUSE file system: ") + err;
    }
    QString folder() const { return mountPoint.path(); }
    QString deadFolder() const { return folder() + QStringLiteral("/dead"); }

    // Lets every look at "dead" answer, unmounts and ends the file system.
    void stop() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("\n");
        process.closeWriteChannel();
        process.terminate();
        if (!process.waitForFinished(10000)) {
            QProcess::execute(QStringLiteral("fusermount3"), {"-u", "-z", folder()});
            process.kill();
            process.waitForFinished(5000);
        }
    }

private:
    bool mounted() const {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray point = QFile::encodeName(folder());
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 4 && fields[4] == point)
                return true;
        }
        return false;
    }

    QTemporaryDir mountPoint; // outlives the mount: stop() runs first
    QProcess process;
};

// The longest time the window thread went without handling its events, while it lives.
class EventGapProbe {
public:
    EventGapProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    double worstMs() const { return worst / 1e6; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1; // from the probe's first turn on
    qint64 worst = 0;
};

// Runs the window's event loop until `done` holds, or `timeoutMs` passed; QTRY's waits sleep
// between turns of the loop, which a probe of the window's event gaps would count.
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start(1);
    if (!done())
        loop.exec();
    return done();
}

} // namespace

class TestFolderCheck : public QObject, private SearchWindowFixture {
    Q_OBJECT

private slots:
    void init() { openWindow(); }
    void cleanup() {
        FolderCheck::beforeCheck = nullptr;
        closeWindow();
        if (gate)
            gate->release();
        gate.reset();
    }

    // Said after about a second; Cancel gives the idle state at once, and the answer that comes
    // later never shows.
    void aFolderThatDoesNotAnswerIsSaidSoAndCancelled() {
        WriteFileBytes(tree->filePath("a.txt"), "x");
        holdChecks();
        const std::size_t remembered = frmMain->pathList.size();
        setFolder(tree->path());
        find->click();
        QTRY_VERIFY(gate->holding);
        // The window handles input while the check is held.
        auto* keys = Child<QLineEdit>(frmMain, "txtKey");
        QTest::keyClicks(keys, "abc");
        QCOMPARE(keys->text(), QStringLiteral("abc"));
        QCOMPARE(panel2->text(), QStringLiteral("查找"));
        QVERIFY(!cancel->isEnabled());

        QTRY_COMPARE(panel0->text(), QStringLiteral("==路径无响应!"));
        QVERIFY(cancel->isEnabled());
        QVERIFY(frmMain->searchRunning());
        cancel->click();
        expectIdle(QStringLiteral("取消"));
        QVERIFY(gate->holding); // nothing waited for the check

        gate->release();
        QTRY_COMPARE(gate->passedAfterOpen.load(), 1);
        QTest::qWait(50);
        expectIdle(QStringLiteral("取消"));
        QCOMPARE(frmMain->pathList.size(), remembered);
        QCOMPARE(model->rowCount(), 0);
    }

    // A folder that answers late is searched as if it had answered at once.
    void aLateAnswerStillStartsTheSearch() {
        WriteFileBytes(tree->filePath("a.txt"), "x");
        holdChecks();
        setFolder(tree->path());
        find->click();
        QTRY_COMPARE(panel0->text(), QStringLiteral("==路径无响应!"));
        gate->release();
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(panel0->text(), QStringLiteral("共有 1 个文件"));
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        QCOMPARE(listedPaths(), QStringList{tree->filePath("a.txt")});
        QVERIFY(!cancel->isEnabled());
    }

    // The chooser opens without a start folder when the typed one does not answer.
    void chooserOpensWithoutAStartThatDoesNotAnswer() {
        holdChecks();
        setFolder(tree->path());
        QString start = QStringLiteral("<not opened>");
        frmMain->chooseFolder = [&](const QString&, const QString& s) {
            start = s;
            return QString();
        };
        Child<QPushButton>(frmMain, "btnDg")->click();
        QTRY_VERIFY(gate->holding);
        QTRY_COMPARE(start, QString());
        QCOMPARE(Child<QComboBox>(frmMain, "cmbPath")->currentText(), tree->path());
    }

    // A folder on a file system that hangs in the kernel: the window goes on, Cancel gives the
    // idle state, and a search of a good folder afterwards runs.
    void findOnAFolderWhoseFileSystemHangs() {
        WriteFileBytes(tree->filePath("a.txt"), "x");
        HangingFileSystem fs;
        if (const QString why = fs.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        double worstMs = 0;
        {
            setFolder(fs.deadFolder());
            EventGapProbe probe;
            RunEventsUntil([] { return false; }, 20);
            find->click();
            QVERIFY(RunEventsUntil(
                [this] { return panel0->text() == QStringLiteral("==路径无响应!"); }, 10000));
            cancel->click();
            expectIdle(QStringLiteral("取消"));
            RunEventsUntil([] { return false; }, 100); // and a moment of the idle window
            worstMs = probe.worstMs();
        }
        qInfo("worst gap between the window's events, from Find to the idle state: %.1f ms",
              worstMs);

        setFolder(tree->path());
        find->click();
        QTRY_VERIFY(!find->isEnabled());
        QTRY_VERIFY(find->isEnabled() && !frmMain->searchRunning());
        QCOMPARE(panel2->text(), QStringLiteral("完成"));
        QCOMPARE(listedPaths(), QStringList{tree->filePath("a.txt")});
        fs.stop();
    }

private:
    void holdChecks() {
        gate = std::make_shared<RunGate>();
        FolderCheck::beforeCheck = [held = gate](const std::string&) { held->wait(); };
    }
    void setFolder(const QString& folder) {
        Child<QComboBox>(frmMain, "cmbPath")->setEditText(folder);
    }
    void expectIdle(const QString& state) {
        QVERIFY(find->isEnabled());
        QVERIFY(!cancel->isEnabled());
        QVERIFY(!frmMain->searchRunning());
        QVERIFY(!Child<QTimer>(frmMain, "Timer1")->isActive());
        QVERIFY(Child<QProgressBar>(frmMain, "pBar")->isHidden());
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!frmMain->stopFlag);
        QCOMPARE(panel2->text(), state);
    }

    std::shared_ptr<RunGate> gate;
};

QTEST_MAIN(TestFolderCheck)
#include "tst_foldercheck.moc"
