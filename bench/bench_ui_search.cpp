// SPDX-License-Identifier: GPL-3.0-or-later
// Times a whole search through the main window (offscreen: type, click Find, wait for the end)
// next to the engine alone on the same tree, with and without keywords; or runs only the
// window's search, to see how long it takes, how much memory it holds and how long the window
// goes without handling its events.
//
//   bench_ui_search [FOLDER]
//       engine and window, without and with the keyword "needle", 8 rounds each.
//   bench_ui_search --window [--runs N] [--patterns P] [--keys K] [--timeout S] [FOLDER]
//       only the window's search, N times (default 1). Per run: seconds, files collected, rows
//       listed, the worst event gap, the peak memory and the bytes per collected file above the
//       idle window. A run still going after S seconds (default: no limit) is cancelled and
//       reported as not ended.
//
// FOLDER defaults to a generated tree of 200,000 files. The worst event gap is the longest
// interval between two turns of a 1 ms timer on the window thread, from Find until the end:
// what a user feels as a frozen window, whichever thread the search runs on.

#include "engine/KeywordMatching.h"
#include "engine/SearchRun.h"
#include "ui/Forms.h"
#include "ui/Main.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Rounds per job of the engine and of the window, in kBlocks blocks; the medians are compared.
constexpr int kRounds = 8;
constexpr int kBlocks = 2;

void MakeTree(const QString& root, int folders, int filesPerFolder) {
    static const char* words[] = {"Alpha", "beta", "GAMMA", "delta", "needle", "hay", "Stack"};
    for (int d = 0; d < folders; ++d) {
        const QString dir = QStringLiteral("%1/d%2/s%3").arg(root).arg(d % 100).arg(d);
        QDir().mkpath(dir);
        for (int f = 0; f < filesPerFolder; ++f) {
            std::ofstream out((dir + QStringLiteral("/f%1.txt").arg(f)).toStdString());
            for (int w = 0; w < 40; ++w)
                out << words[(d * 7 + f * 3 + w) % 7] << ' ';
            if ((d + f) % 10 == 0)
                out << "Needle";
        }
    }
}

// The engine's part of the window's search, as the window runs it: the same SearchRun (files
// collected without their sizes, contents read ahead by one thread per core), on this thread.
double EngineSearch(const std::string& root, const std::string& keys) {
    QElapsedTimer timer;
    timer.start();
    std::int64_t listed = 0, collected = 0;
    {
        sorvane::SearchInputs inputs;
        inputs.folder = root;
        inputs.keywords = keys;
        sorvane::SearchRun run(std::move(inputs));
        struct NeverStops final : sorvane::SearchSink {
            bool stopRequested() const override { return false; }
        } sink;
        run.Run(sink);
        listed = run.listedCount();
        collected = run.collectedCount();
        // The list is let go within the time, as the window lets the last one go at Find.
    }
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("  engine: %lld of %lld files\n", static_cast<long long>(listed),
                static_cast<long long>(collected));
    return seconds;
}

// One search through the window, timed from the click on Find to the end texts.
struct WindowRun {
    double seconds = 0;    // Timer1's 100 ms start delay taken off
    double worstGapMs = 0; // longest interval between two turns of the probe timer
    bool ended = false;    // false: cancelled after the time limit
    long long collected = 0;
    long long rows = 0;
};

QString PanelText(const char* name) {
    return frmMain->findChild<QLabel*>(QLatin1String(name))->text();
}

WindowRun WindowSearch(const QString& root, const QString& patterns, const QString& keys,
                       double timeoutSeconds = 0) {
    auto* find = frmMain->findChild<QPushButton*>(QStringLiteral("btnFind"));
    auto* cancel = frmMain->findChild<QPushButton*>(QStringLiteral("btnCancel"));
    frmMain->findChild<QComboBox*>(QStringLiteral("cmbPath"))->setEditText(root);
    frmMain->findChild<QLineEdit*>(QStringLiteral("txtKey"))->setText(keys);
    frmMain->findChild<QLineEdit*>(QStringLiteral("txtFilter"))->setText(patterns);

    // The probe runs on the window thread, so it turns only when the window handles its events:
    // during a search pumped from the window thread as well as beside one on a thread of its own.
    // The wait sleeps in the event loop, leaving the cores to the search.
    WindowRun run;
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QElapsedTimer timer;
    qint64 lastTurn = 0;
    bool cancelled = false;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = timer.nsecsElapsed();
        run.worstGapMs = std::max(run.worstGapMs, (now - lastTurn) / 1e6);
        lastTurn = now;
        const QString state = PanelText("panel2");
        if ((state == QStringLiteral("完成") || state == QStringLiteral("取消")) &&
            find->isEnabled()) {
            run.seconds = now / 1e9 - 0.1;
            run.ended = state == QStringLiteral("完成") && !cancelled;
            loop.quit();
        } else if (!cancelled && timeoutSeconds > 0 && now / 1e9 > timeoutSeconds) {
            cancelled = true;
            cancel->click();
        }
    });
    timer.start();
    find->click();
    // Find's check of the folder answers from a thread of its own, within a few milliseconds.
    while (frmMain->searchRunning() && find->isEnabled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (find->isEnabled() && PanelText("panel2") != QStringLiteral("完成")) {
        std::fprintf(stderr, "bench_ui_search: Find refused: %s\n",
                     qPrintable(PanelText("panel0")));
        std::exit(1);
    }
    probe.start();
    loop.exec();
    probe.stop();

    // "共有 N 个文件", or "没有找到匹配的文件" when nothing was collected.
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("(\\d+)")).match(PanelText("panel0"));
    run.collected = count.hasMatch() ? count.captured(1).toLongLong() : 0;
    run.rows = frmMain->findChild<QTreeView*>(QStringLiteral("lvFile"))->model()->rowCount();
    std::printf("  window: %s / %s / %s, worst event gap %.1f ms\n",
                qPrintable(PanelText("panel0")), qPrintable(PanelText("panel1")),
                qPrintable(PanelText("panel2")), run.worstGapMs);
    return run;
}

// The process's resident memory now and at its peak, in KiB, from /proc/self/status.
struct Memory {
    long long rssKb = 0;
    long long peakKb = 0;
};

Memory ReadMemory() {
    Memory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            memory.rssKb = std::atoll(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0)
            memory.peakKb = std::atoll(line.c_str() + 6);
    }
    return memory;
}

// Sets the peak back to the resident memory now, so each run has its own peak.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

double MiB(long long kb) {
    return kb / 1024.0;
}

struct Options {
    bool windowOnly = false;
    int runs = 1;
    double timeoutSeconds = 0;
    QString patterns;
    QString keys;
    QString folder;
};

bool ParseOptions(const QStringList& args, Options& options) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString number;
        bool ok = true;
        if (arg == QStringLiteral("--window")) {
            options.windowOnly = true;
        } else if (arg == QStringLiteral("--runs")) {
            ok = value(number);
            options.runs = number.toInt(&ok);
            ok = ok && options.runs > 0;
        } else if (arg == QStringLiteral("--timeout")) {
            ok = value(number);
            options.timeoutSeconds = number.toDouble(&ok);
        } else if (arg == QStringLiteral("--patterns")) {
            ok = value(options.patterns);
        } else if (arg == QStringLiteral("--keys")) {
            ok = value(options.keys);
        } else if (arg.startsWith(QLatin1Char('-')) || !options.folder.isEmpty()) {
            ok = false;
        } else {
            options.folder = arg;
        }
        if (!ok)
            return false;
    }
    return options.windowOnly || (options.runs == 1 && options.timeoutSeconds == 0 &&
                                  options.patterns.isEmpty() && options.keys.isEmpty());
}

// The window's search alone, run after run, with its memory and its worst event gap.
void WindowOnly(const Options& options, const QString& root) {
    // The window has laid itself out and painted: what it holds before any search.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const Memory idle = ReadMemory();
    const bool perRunPeak = ResetPeak();
    std::printf("folder %s  patterns \"%s\"  keywords \"%s\"\n", qPrintable(root),
                qPrintable(options.patterns), qPrintable(options.keys));
    std::printf("idle window: %.1f MiB resident\n", MiB(idle.rssKb));
    double worstGap = 0;
    for (int round = 1; round <= options.runs; ++round) {
        if (perRunPeak)
            ResetPeak();
        const WindowRun run =
            WindowSearch(root, options.patterns, options.keys, options.timeoutSeconds);
        // The list lays its rows out when it next gets to: what it then holds counts too.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const Memory after = ReadMemory();
        worstGap = std::max(worstGap, run.worstGapMs);
        if (run.ended)
            std::printf("run %d: %.3f s", round, run.seconds);
        else
            std::printf("run %d: did not end in %.0f s (cancelled)", round, options.timeoutSeconds);
        std::printf(", %lld files collected, %lld rows, worst event gap %.1f ms, peak %.1f MiB%s, "
                    "after %.1f MiB",
                    run.collected, run.rows, run.worstGapMs, MiB(after.peakKb),
                    perRunPeak ? "" : " (whole process)", MiB(after.rssKb));
        if (run.collected > 0)
            std::printf(", %.1f bytes per collected file above idle",
                        (after.peakKb - idle.rssKb) * 1024.0 / run.collected);
        std::printf("\n");
    }
    std::printf("worst event gap of %d runs: %.1f ms\n", options.runs, worstGap);
}

} // namespace

int main(int argc, char* argv[]) {
    // Lines reach a pipe at once, so a run stopped from outside still shows what it printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!ParseOptions(app.arguments(), options)) {
        std::fprintf(stderr, "usage: bench_ui_search [FOLDER]\n"
                             "       bench_ui_search --window [--runs N] [--patterns P] "
                             "[--keys K] [--timeout S] [FOLDER]\n");
        return 2;
    }
    QTemporaryDir scratch;
    QString root = options.folder;
    if (root.isEmpty()) {
        root = scratch.path() + QStringLiteral("/tree");
        std::printf("making 200,000 files...\n");
        MakeTree(root, 2000, 100);
    }
    TfrmMain::historyFileOverride = (scratch.path() + QStringLiteral("/path.ini")).toStdString();
    CreateForms();
    frmMain->show();

    if (options.windowOnly) {
        WindowOnly(options, root);
        DestroyForms();
        return 0;
    }

    const std::string rootBytes = root.toStdString();
    struct Job {
        const char* name;
        QString keys;
    } jobs[] = {{"no keywords", QString()}, {"keyword needle", QStringLiteral("needle")}};
    for (const Job& job : jobs) {
        std::printf("%s\n", job.name);
        std::vector<double> engine, window;
        double worstGap = 0;
        // Runs of one kind follow each other in blocks, so each reuses the memory its own last
        // run let go, as a user's next search does: taken in turns, the engine would always
        // find the memory at the top of the heap free while the window reused the holes of the
        // list it had just let go, and a third of the difference would be the allocator's.
        for (int block = 0; block < kBlocks; ++block) {
            for (int round = 0; round < kRounds / kBlocks; ++round)
                engine.push_back(EngineSearch(rootBytes, job.keys.toStdString()));
            for (int round = 0; round < kRounds / kBlocks; ++round) {
                const WindowRun run = WindowSearch(root, QString(), job.keys);
                window.push_back(run.seconds);
                worstGap = std::max(worstGap, run.worstGapMs);
            }
        }
        std::sort(engine.begin(), engine.end());
        std::sort(window.begin(), window.end());
        auto median = [](const std::vector<double>& v) {
            return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
        };
        const double engineMedian = median(engine), windowMedian = median(window);
        std::printf("  median engine %.3f s, window %.3f s, ratio %.2f; worst event gap %.1f ms\n",
                    engineMedian, windowMedian, windowMedian / engineMedian, worstGap);
    }
    DestroyForms();
    return 0;
}
