// sorvane-find: the search of the main window from the command line, for scripts and benchmarks.
//
//   sorvane-find [--depth N] [--any|--all] [--patterns '*.c,*.h'] [--keys 'k1,k2']
//                [--threads N] FOLDER
//
// Collects the files under FOLDER whose names match a pattern (default "*"), down to depth N
// (0 = no limit, the default), keeps those whose content holds all keywords (--all, the default)
// or any of them (--any), and prints their full paths, one per line, in the order of the list.
// The contents are read by N threads (default: one per core); with 1 everything runs on the
// main thread.

#include "engine/KeywordMatching.h"
#include "engine/SearchRun.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using namespace sorvane;

namespace {

constexpr const char* kUsage = "usage: sorvane-find [--depth N] [--any|--all] [--patterns "
                               "'*.c,*.h'] [--keys 'k1,k2'] [--threads N] FOLDER\n";

struct Options {
    int depth = 0;
    int relation = kRelationAll;
    unsigned threads = 0; // one per core
    std::string patterns;
    std::string keys;
    std::string folder;
    bool folderGiven = false;
};

// Takes "--name value" or "--name=value". Returns false when the value is missing.
bool TakeValue(std::string_view arg, std::string_view name, int& i, int argc, char** argv,
               std::string& value) {
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= argc)
        return false;
    value = argv[++i];
    return true;
}

// A whole decimal number from `low` up.
template <typename Number> bool ParseNumber(const std::string& value, Number low, Number& number) {
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    return error == std::errc() && end == value.data() + value.size() && number >= low;
}

bool Matches(std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
}

bool ParseOptions(int argc, char** argv, Options& options) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string value;
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            if (options.folderGiven)
                return false;
            options.folder = arg;
            options.folderGiven = true;
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--any") {
            options.relation = kRelationAny;
        } else if (arg == "--all") {
            options.relation = kRelationAll;
        } else if (Matches(arg, "--depth")) {
            if (!TakeValue(arg, "--depth", i, argc, argv, value) ||
                !ParseNumber(value, 0, options.depth))
                return false;
        } else if (Matches(arg, "--threads")) {
            if (!TakeValue(arg, "--threads", i, argc, argv, value) ||
                !ParseNumber(value, 1u, options.threads))
                return false;
        } else if (Matches(arg, "--patterns")) {
            if (!TakeValue(arg, "--patterns", i, argc, argv, options.patterns))
                return false;
        } else if (Matches(arg, "--keys")) {
            if (!TakeValue(arg, "--keys", i, argc, argv, options.keys))
                return false;
        } else {
            return false;
        }
    }
    return options.folderGiven;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    SearchInputs inputs;
    inputs.folder = options.folder;
    inputs.patterns = options.patterns;
    inputs.keywords = options.keys;
    inputs.relation = options.relation;
    inputs.depth = options.depth;
    inputs.threads = options.threads;
    inputs.sizes = FileSizes::Later; // only paths are printed
    SearchRun run(std::move(inputs));

    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    struct Printer final : SearchSink {
        const FileList* files = nullptr;
        std::string path;
        bool stopRequested() const override { return false; }
        void passed(std::size_t index) override {
            files->FullPathInto(index, path);
            path += '\n';
            std::fwrite(path.data(), 1, path.size(), stdout);
        }
    } printer;
    printer.files = run.files().get();
    run.Run(printer);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
