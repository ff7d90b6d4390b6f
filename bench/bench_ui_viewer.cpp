// SPDX-License-Identifier: GPL-3.0-or-later
// Opening large files in the viewer, as the result list opens it: a 53 MB text of a million lines
// with 100,000 keyword occurrences, a line of 20 MB, a file of 216 MB holding 70 million
// occurrences of a short keyword, and a file of 60 million lines (3.2 GB, written to /tmp and
// removed after). For each: when the first screen was painted (with its highlights), when the
// count was shown, the longest the window went without handling events while the pass ran, and
// how much the process grew at its peak.
//
//   bench_ui_viewer [--no-huge] [--only lines|line|dense|huge] [lines]
// (runs offscreen unless QT_QPA_PLATFORM says otherwise). The peak growth of a file is measured
// from the peak of the files before it: run each with --only for its own figure.

#include "ui/viewer/TextInfo.h"
#include "ui/viewer/TextView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Lines of 24 occurrences of "ab" each, `occurrences` in all.
void WriteDense(const std::string& path, long occurrences) {
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (int i = 0; i < 24; ++i)
        line += "ab ";
    line += "c\n";
    std::string block;
    for (long i = 0; i < occurrences / 24; ++i) {
        block += line;
        if (block.size() > (1 << 20)) {
            out << block;
            block.clear();
        }
    }
    out << block;
}

// Every tenth line holds the keyword once, in changing letter case.
void WriteCorpus(const std::string& path, long lines) {
    std::ofstream out(path, std::ios::binary);
    const std::string plain = "lorem ipsum dolor sit amet, consectetur adipiscing.\r\n";
    const std::string marked[] = {"lorem ipsum dolor NEEDLE amet, consectetur adipisc.\r\n",
                                  "lorem ipsum dolor sit amet, needle consectetur adip.\r\n",
                                  "Needle ipsum dolor sit amet, consectetur adipiscing\r\n"};
    std::string block;
    for (long i = 0; i < lines; ++i) {
        block += i % 10 == 0 ? marked[(i / 10) % 3] : plain;
        if (block.size() > (1 << 20)) {
            out << block;
            block.clear();
        }
    }
    out << block;
}

std::uint64_t FileSize(const std::string& path) {
    std::ifstream probe(path, std::ios::binary | std::ios::ate);
    return static_cast<std::uint64_t>(probe.tellg());
}

// A field of /proc/self/status in bytes.
std::uint64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoull(line.substr(prefix.size())) * 1024;
    return 0;
}

// Processor time of the calling thread: set beside a gap, it tells work on the window thread from
// time the thread waited or the machine gave to other programs.
qint64 ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Records when the viewport was first painted with a full first screen.
class PaintWatch : public QObject {
public:
    PaintWatch(TfrmText& viewer, QElapsedTimer& clock) : viewer_(viewer), clock_(clock) {}
    qint64 firstScreen = -1;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || firstScreen >= 0)
            return false;
        const auto& text = viewer_.rveInfo->text();
        const int screen = viewer_.rveInfo->viewport()->height() / 16;
        const bool full = text.lineCount() > screen || !viewer_.loading();
        if (!full || text.characterCount() == 0)
            return false;
        // Paint now, so the time taken includes the painting itself.
        object->removeEventFilter(this);
        object->event(event);
        firstScreen = clock_.nsecsElapsed();
        return true;
    }

private:
    TfrmText& viewer_;
    QElapsedTimer& clock_;
};

void Open(const char* title, const std::string& path, const sorvane::TextList& keys,
          const std::string& warmUp) {
    const std::uint64_t size = FileSize(path);
    TfrmText viewer;
    // A small file first, so that fonts and caches the first show loads are not counted.
    viewer.fileName = warmUp;
    viewer.keyList = keys;
    viewer.show();
    while (viewer.loading())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
    viewer.hide();
    viewer.fileName = path;

    ResetPeak();
    const std::uint64_t base = StatusBytes("VmRSS");
    QElapsedTimer clock;
    PaintWatch watch(viewer, clock);
    viewer.rveInfo->viewport()->installEventFilter(&watch);

    // A timer that fires as often as it can: the longest time between two of its calls is the
    // longest the window went without handling events.
    qint64 last = 0;
    qint64 gap = 0;
    qint64 gapEnd = 0;
    qint64 gapCpu = 0;
    qint64 lastCpu = ThreadCpuMs();
    qint64 counted = -1;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 cpu = ThreadCpuMs();
        if (now - last > gap && counted < 0) {
            gap = now - last;
            gapEnd = now;
            gapCpu = cpu - lastCpu;
        }
        last = now;
        lastCpu = cpu;
        if (counted < 0 && !viewer.loading())
            counted = now;
        if (counted >= 0 && watch.firstScreen >= 0)
            loop.quit();
    });
    clock.start();
    viewer.show();
    tick.start(1);
    loop.exec();
    tick.stop();
    const std::uint64_t peak = StatusBytes("VmHWM");
    std::printf("%s: %.1f MB\n", title, static_cast<double>(size) / 1e6);
    std::printf("  first screen painted:    %6.1f ms\n",
                static_cast<double>(watch.firstScreen) / 1e6);
    std::printf("  count shown:             %6lld ms  \"%s\"\n", static_cast<long long>(counted),
                qPrintable(viewer.panel0->text()));
    std::printf("  longest event gap:       %6lld ms (from the show to the count), ending at %lld "
                "ms; the window thread worked %lld ms of it\n",
                static_cast<long long>(gap), static_cast<long long>(gapEnd),
                static_cast<long long>(gapCpu));
    std::printf("  peak growth:             %6.1f MB (%.2f x the file)\n",
                static_cast<double>(peak - base) / 1e6,
                static_cast<double>(peak - base) / static_cast<double>(size));

    // Moving about: to the end, to the middle and back to the start, each painted at once.
    QElapsedTimer moves;
    qint64 slowest = 0;
    auto paint = [&] {
        moves.start();
        viewer.rveInfo->viewport()->repaint();
        slowest = std::max(slowest, moves.elapsed());
    };
    QTest::keyClick(viewer.rveInfo, Qt::Key_End, Qt::ControlModifier);
    paint();
    QScrollBar* down = viewer.rveInfo->verticalScrollBar();
    down->setValue(down->maximum() / 2);
    paint();
    QScrollBar* across = viewer.rveInfo->horizontalScrollBar();
    across->setValue(across->maximum() / 2);
    paint();
    QTest::keyClick(viewer.rveInfo, Qt::Key_F3);
    paint();
    QTest::keyClick(viewer.rveInfo, Qt::Key_Home, Qt::ControlModifier);
    paint();
    std::printf("  slowest repaint after a jump: %lld ms\n", static_cast<long long>(slowest));
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool huge = true;
    long lines = 1'000'000;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-huge")
            huge = false;
        else if (std::string(argv[i]) == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            lines = std::atol(argv[i]);
    }
    const auto wanted = [&only](const char* name) { return only.empty() || only == name; };

    QTemporaryDir dir;
    const std::string warmUp = dir.filePath(QStringLiteral("small.txt")).toStdString();
    std::ofstream(warmUp) << "a needle and \u4E2D\u6587 xy\n";
    if (wanted("lines")) {
        const std::string big = dir.filePath(QStringLiteral("big.txt")).toStdString();
        WriteCorpus(big, lines);
        Open("a million lines, keyword on every tenth", big, {"needle"}, warmUp);
    }

    const std::string line = dir.filePath(QStringLiteral("line.txt")).toStdString();
    if (wanted("line")) {
        std::ofstream out(line, std::ios::binary);
        for (int i = 0; i < 20'000; ++i)
            out << std::string(995, 'x') << (i % 40 == 0 ? "Needl" : "yyyyy");
        out.close();
        Open("one line of 20 MB", line, {"needle", "xy"}, warmUp);
    }

    if (wanted("dense")) {
        const std::string dense = dir.filePath(QStringLiteral("dense.txt")).toStdString();
        WriteDense(dense, 70'000'000);
        Open("70 million occurrences", dense, {"ab"}, warmUp);
        ::unlink(dense.c_str());
    }

    if (huge && wanted("huge")) {
        QTemporaryDir large(QStringLiteral("/tmp/sorvane-bench-XXXXXX"));
        const std::string path = large.filePath(QStringLiteral("huge.txt")).toStdString();
        WriteCorpus(path, 60'000'000);
        Open("60 million lines", path, {"needle"}, warmUp);
    }
    return 0;
}
