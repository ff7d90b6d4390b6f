// SPDX-License-Identifier: GPL-3.0-or-later
// sorvane-find: the search of Sorvane's main window on the command line, for scripts and
// benchmarks. It lists the files the window would list, in the same order, or with --lines the
// lines of each that hold a keyword. The command line is
// read in FindOptions, paths and messages are written by PathOutput, and SIGINT and SIGTERM stop
// the search in order (StopSignals).

#include "FileVersion.h"
#include "FindOptions.h"
#include "PathOutput.h"
#include "StopSignals.h"
#include "engine/KeywordMatching.h"
#include "engine/MatchingLines.h"
#include "engine/SearchRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sorvane;
using namespace sorvane::find;

namespace {

// 0 when `folder` opens as a folder, else why not (ENOENT, ENOTDIR, EACCES...).
int FolderError(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// Writes each path the search lists, and says which folders and files could not be read.
class ListingSink final : public SearchSink {
public:
    ListingSink(const FindOptions& options, const SearchRun& run, PathOutput& output,
                Messages& messages)
        : options_(options), files_(*run.files()), output_(output), messages_(messages) {
        if (options.lines)
            keywords_ = KeywordUnits(run.keywords());
    }

    // Where --lines finds the text of the documents the search read; null: read again.
    DocumentTextCache* documentCache = nullptr;

    // With -q the search ends at the first listed path.
    bool stopRequested() const override { return StopSignal() != 0 || (options_.quiet && listed_); }
    void passed(std::size_t index) override {
        listed_ = true;
        if (options_.quiet)
            return;
        files_.FullPathInto(index, path_);
        if (options_.lines)
            WriteLines();
        else
            output_.Write(path_);
    }
    void unreadable(const std::string& path, int error) override {
        messages_.Unreadable(path, error);
    }
    bool listed() const { return listed_; }

private:
    const FindOptions& options_;
    const FileList& files_;
    PathOutput& output_;
    Messages& messages_;
    bool listed_ = false;
    std::string path_;
    std::vector<std::u16string> keywords_; // for --lines

    // The lines of the file just passed that hold a keyword.
    void WriteLines() {
        struct Writer final : MatchingLineSink {
            Writer(PathOutput& output, const std::string& path) : output(output), path(path) {}
            bool line(MatchingLine& line) override {
                output.WriteLine(path, line.number, Utf8Of(line.text));
                return true;
            }
            PathOutput& output;
            const std::string& path;
        } writer(output_, path_);
        MatchingLinesOptions lines;
        lines.documents = !options_.noDocuments;
        lines.documentCache = documentCache;
        const MatchingLinesResult result =
            FindMatchingLines(path_, keywords_, writer, *this, lines);
        // A document that cannot be read is the search's to report, as it tested it.
        if (result.outcome == MatchingLinesResult::Failed && !result.document)
            messages_.Unreadable(path_, result.error);
    }
};

// The window's search with the same inputs. True when a path was listed.
bool Search(const FindOptions& options, PathOutput& output, Messages& messages) {
    SearchInputs inputs;
    inputs.folder = options.folder;
    inputs.patterns = options.patterns;
    inputs.keywords = options.keys;
    inputs.relation = options.anyKeyword ? kRelationAny : kRelationAll;
    inputs.depth = options.depth;
    inputs.threads = options.threads;
    inputs.documents = !options.noDocuments;
    inputs.sizes = FileSizes::Later; // only paths are written
    inputs.filters = options.filters;
    if (inputs.documents && !options.noCache)
        inputs.documentCache = std::make_shared<DocumentTextCache>(
            options.cacheDir.empty() ? DocumentTextCache::DefaultFolder() : options.cacheDir);
    const std::shared_ptr<DocumentTextCache> cache = inputs.documentCache;
    SearchRun run(std::move(inputs));
    ListingSink sink(options, run, output, messages);
    sink.documentCache = cache.get();
    run.Run(sink);
    if (cache)
        if (const std::string problem = cache->takeProblem(); !problem.empty())
            messages.Note("document cache " + problem + "; documents are read afresh");
    return sink.listed();
}

// Prints --help or --version; 0, or 2 when standard output could not take it.
int PrintText(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    Messages(false).Error(std::string("write error: ") + std::strerror(errno));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    FindOptions options;
    const ParsedCommand command = ParseFindOptions(argc, argv, options);
    switch (command.kind) {
    case CommandKind::ShowHelp:
        return PrintText(kHelpText);
    case CommandKind::ShowVersion:
        return PrintText(std::string("sorvane-find ") + kFileVersionText + "\n");
    case CommandKind::Bad:
        Messages(false).Error(command.error);
        std::fputs(kTryHelpText, stderr);
        return 2;
    case CommandKind::Search:
        break;
    }

    Messages messages(options.noMessages);
    if (const int error = FolderError(options.folder)) {
        messages.Unreadable(options.folder, error);
        return 2;
    }
    CatchStopSignals();
    PathOutput output(STDOUT_FILENO,
                      options.nullEnding ? PathOutput::Ending::Zero : PathOutput::Ending::Newline,
                      options.lineBuffered || ::isatty(STDOUT_FILENO));
    const bool listed = Search(options, output, messages);
    if (listed && options.quiet)
        return 0;
    if (!output.Flush())
        messages.Error(std::string("write error: ") + std::strerror(output.error()));
    RaiseStopSignal();
    return messages.errorSeen() ? 2 : listed ? 0 : 1;
}
