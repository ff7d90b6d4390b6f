// Times a whole search through the main window (offscreen: type, click Find, wait for the end)
// next to the engine alone on the same tree, with and without keywords.
//
//   bench_ui_search [FOLDER]   FOLDER defaults to a generated tree of 200,000 files.

#include "engine/ContentPrefetch.h"
#include "engine/FileCollection.h"
#include "engine/KeywordMatching.h"
#include "ui/Forms.h"
#include "ui/Main.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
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

// The engine's part of the window's search, as the window runs it: the files collected without
// their sizes, then their contents tested in list order, read ahead by one thread per core.
double EngineSearch(const std::string& root, const std::string& keys) {
    QElapsedTimer timer;
    timer.start();
    std::size_t listed = 0, collected = 0;
    {
        sorvane::NoHooks hooks;
        sorvane::FileList files;
        sorvane::CollectFiles(root, "*", 0, files, hooks, sorvane::FileSizes::Later);
        collected = files.size();
        sorvane::TextList keyList;
        sorvane::SplitList(keys, keyList);
        if (keyList.empty()) {
            listed = files.size();
        } else {
            sorvane::ContentPrefetch contents(files, keyList);
            for (std::size_t i = 0; i < files.size(); ++i)
                if (contents.test(i, sorvane::kRelationAll, hooks) == sorvane::FileVerdict::Passes)
                    ++listed;
        }
        // The list is let go within the time, as the window lets the last one go at Find.
    }
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("  engine: %zu of %zu files\n", listed, collected);
    return seconds;
}

double WindowSearch(const QString& root, const QString& keys) {
    auto* find = frmMain->findChild<QPushButton*>(QStringLiteral("btnFind"));
    frmMain->findChild<QComboBox*>(QStringLiteral("cmbPath"))->setEditText(root);
    frmMain->findChild<QLineEdit*>(QStringLiteral("txtKey"))->setText(keys);
    frmMain->findChild<QLineEdit*>(QStringLiteral("txtFilter"))->setText(QString());
    QElapsedTimer timer;
    timer.start();
    find->click();
    // The timer's 100 ms start delay is part of what a user waits for, but not of the search: it
    // is taken off below.
    while (!(find->isEnabled() && !frmMain->searchRunning()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = timer.elapsed() / 1000.0 - 0.1;
    std::printf("  window: %s / %s\n",
                qPrintable(frmMain->findChild<QLabel*>(QStringLiteral("panel0"))->text()),
                qPrintable(frmMain->findChild<QLabel*>(QStringLiteral("panel1"))->text()));
    return seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    QString root;
    if (argc > 1) {
        root = QString::fromLocal8Bit(argv[1]);
    } else {
        root = scratch.path() + QStringLiteral("/tree");
        std::printf("making 200,000 files...\n");
        MakeTree(root, 2000, 100);
    }
    TfrmMain::historyFileOverride = (scratch.path() + QStringLiteral("/path.ini")).toStdString();
    CreateForms();
    frmMain->show();

    const std::string rootBytes = root.toStdString();
    struct Job {
        const char* name;
        QString keys;
    } jobs[] = {{"no keywords", QString()}, {"keyword needle", QStringLiteral("needle")}};
    for (const Job& job : jobs) {
        std::printf("%s\n", job.name);
        std::vector<double> engine, window;
        // Runs of one kind follow each other in blocks, so each reuses the memory its own last
        // run let go, as a user's next search does: taken in turns, the engine would always
        // find the memory at the top of the heap free while the window reused the holes of the
        // list it had just let go, and a third of the difference would be the allocator's.
        for (int block = 0; block < kBlocks; ++block) {
            for (int round = 0; round < kRounds / kBlocks; ++round)
                engine.push_back(EngineSearch(rootBytes, job.keys.toStdString()));
            for (int round = 0; round < kRounds / kBlocks; ++round)
                window.push_back(WindowSearch(root, job.keys));
        }
        std::sort(engine.begin(), engine.end());
        std::sort(window.begin(), window.end());
        auto median = [](const std::vector<double>& v) {
            return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
        };
        const double engineMedian = median(engine), windowMedian = median(window);
        std::printf("  median engine %.3f s, window %.3f s, ratio %.2f\n", engineMedian,
                    windowMedian, windowMedian / engineMedian);
    }
    DestroyForms();
    return 0;
}
