// Opening a large file in the viewer: a 50 MB text of a million lines with 100,000 keyword
// occurrences. Prints the time of the whole show (load, layout, highlight) and of its parts.
//
//   bench_ui_viewer [lines]      (runs offscreen unless QT_QPA_PLATFORM says otherwise)

#include "ui/TextInfo.h"
#include "ui/TextLoading.h"
#include "ui/ViewerMatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

using namespace sorvane::ui;

namespace {

// Every tenth line holds the keyword once, in changing letter case.
std::string WriteCorpus(const std::string& path, int lines) {
    std::ofstream out(path, std::ios::binary);
    const std::string plain = "lorem ipsum dolor sit amet, consectetur adipiscing.";
    const char* marked[] = {"lorem ipsum dolor NEEDLE amet, consectetur adipisc.",
                            "lorem ipsum dolor sit amet, needle consectetur adip.",
                            "Needle ipsum dolor sit amet, consectetur adipiscing"};
    for (int i = 0; i < lines; ++i) {
        out << (i % 10 == 0 ? marked[(i / 10) % 3] : plain.c_str()) << "\r\n";
    }
    return path;
}

// Wall-clock and processor time since the last call, in milliseconds. Processor time shows the
// work itself when other programs share the machine.
class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart() {
        wall_.start();
        cpu_ = CpuMs();
    }
    std::string lap() {
        char text[64];
        std::snprintf(text, sizeof text, "%8.1f ms (processor %8.1f ms)",
                      static_cast<double>(wall_.nsecsElapsed()) / 1e6, CpuMs() - cpu_);
        restart();
        return text;
    }

private:
    static double CpuMs() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
    QElapsedTimer wall_;
    double cpu_ = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

    QTemporaryDir dir;
    const std::string path =
        WriteCorpus(dir.filePath(QStringLiteral("big.txt")).toStdString(), lines);
    std::ifstream probe(path, std::ios::binary | std::ios::ate);
    std::printf("file: %d lines, %.1f MB, keyword on every tenth line\n", lines,
                static_cast<double>(probe.tellg()) / 1e6);

    // The parts on their own.
    Stopwatch watch;
    LoadedText text;
    LoadText(path, text);
    std::printf("  read and decode:       %s\n", watch.lap().c_str());

    {
        QTextDocument document;
        document.setUndoRedoEnabled(false);
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        document.setPlainText(text.text);
        std::printf("  fill a text document:  %s, %d paragraphs\n", watch.lap().c_str(),
                    document.blockCount());
    }
    std::printf("  drop it:               %s\n", watch.lap().c_str());

    std::vector<std::u16string_view> views;
    for (int i = 0; i < text.lineCount(); ++i)
        views.push_back(text.line(i));
    const MatchOutcome outcome = MatchKeywords(views, {u"NEEDLE"}, 6, false);
    std::printf("  match:                 %s, %d occurrences\n", watch.lap().c_str(),
                outcome.count());
    text = LoadedText();

    // The whole show, as the result list opens the viewer.
    TfrmText viewer;
    viewer.fileName = path;
    viewer.keyList = {"needle"};
    watch.restart();
    viewer.show();
    std::printf("viewer show (load, layout, highlight): %s -> \"%s\"\n", watch.lap().c_str(),
                qPrintable(viewer.panel0->text()));
    QApplication::processEvents();
    std::printf("then its first events:                 %s\n", watch.lap().c_str());

    // Showing again: the previous document is dropped and everything is loaded anew.
    viewer.hide();
    watch.restart();
    viewer.show();
    std::printf("second show:                           %s\n", watch.lap().c_str());
    return 0;
}
