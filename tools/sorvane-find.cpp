// sorvane-find: the search of Sorvane's main window on the command line, for scripts and
// benchmarks. It lists the files the window would list, in the same order. The command line is
// read in FindOptions, paths and messages are written by PathOutput, and SIGINT and SIGTERM stop
// the search in order (StopSignals).

#include "FileVersion.h"
#include "FindOptions.h"
#include "PathOutput.h"
#include "StopSignals.h"
#include "engine/ContentPrefetch.h"
#include "engine/FileCollection.h"
#include "engine/KeywordMatching.h"
#include "engine/TextHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sorvane;
using namespace sorvane::find;

namespace {

// Never pumps; stops when SIGINT or SIGTERM came.
struct StopSignalHooks final : SearchHooks {
    void pump() override {}
    bool stopRequested() const override { return StopSignal() != 0; }
};

// The walk adds the folder's separators to the depth: a depth no path can reach is no limit.
int WalkDepth(const std::string& folder, int depth) {
    return depth > INT_MAX - CountSeparators(folder) ? 0 : depth;
}

// 0 when `folder` opens as a folder, else why not (ENOENT, ENOTDIR, EACCES...).
int FolderError(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// The window's search with the same inputs it makes (lowercased patterns and keywords, "*" for
// no pattern, the folder as typed). Writes each listed path; with -q returns at the first one.
// True when a path was listed.
bool Search(const FindOptions& options, PathOutput& output) {
    const std::string patternText = IsBlank(options.patterns) ? "*" : LowerAscii(options.patterns);
    TextList keywords;
    SplitList(LowerAscii(options.keys), keywords);
    const int relation = options.anyKeyword ? kRelationAny : kRelationAll;

    StopSignalHooks hooks;
    std::vector<FileFullInfo> files;
    // Only paths are written: the sizes are not asked for.
    CollectFiles(options.folder, patternText, WalkDepth(options.folder, options.depth), files,
                 hooks, FileSizes::Later);

    PrefetchOptions prefetchOptions;
    prefetchOptions.threads = options.threads;
    prefetchOptions.relation = relation;
    ContentPrefetch contents(files, keywords, prefetchOptions);
    bool listed = false;
    for (std::size_t i = 0; i < files.size() && !hooks.stopRequested(); ++i) {
        if (!keywords.empty() && contents.test(i, relation, hooks) != FileVerdict::Passes)
            continue;
        listed = true;
        if (options.quiet)
            break;
        output.Write(files[i].fullPath);
    }
    return listed;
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
    const bool listed = Search(options, output);
    if (listed && options.quiet)
        return 0;
    if (!output.Flush())
        messages.Error(std::string("write error: ") + std::strerror(output.error()));
    RaiseStopSignal();
    return messages.errorSeen() ? 2 : listed ? 0 : 1;
}
