// SPDX-License-Identifier: GPL-3.0-or-later
// Times the keyword test over the files of a folder and prints throughput.
//
//   bench_engine_match [FOLDER | --write FOLDER]
//
// Without FOLDER it writes a corpus into a temporary folder (large text files and many small
// ones), times it, and removes it; --write leaves the corpus in FOLDER for other tools to search.
// Every figure is the best of a few runs with the files already in the page cache, so it shows the
// cost of reading and matching, not of the disk.

#include "engine/FileCollection.h"
#include "engine/KeywordMatching.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sorvane;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;

// Text and code words in mixed case; the timed keywords below occur in none of them, so every
// byte of every file is searched.
const char* const kWords[] = {
    "the",    "and",     "for",      "while",  "return", "int",     "string", "value", "result",
    "error",  "file",    "path",     "search", "folder", "keyword", "match",  "piece", "buffer",
    "const",  "static",  "void",     "if",     "else",   "Window",  "Thread", "pump",  "stop",
    "size_t", "std",     "vector",   "count",  "slot",   "line",    "body",   "read",  "write",
    "open",   "close",   "begin",    "end",    "alpha",  "beta",    "gamma",  "delta", "HTTP",
    "JSON",   "Request", "Response", "user",   "system", "data",    "table",  "query", "update",
    "select", "from",    "where",    "order",  "group",  "by",      "case",   "when",  "then",
    "zero",   "quick",   "brown",    "cat",    "jumps",  "over",    "lazy",   "dog",   "中文",
    "查找",   "文件",    "关键字",   "路径",   "{",      "}",       "(",      ");",
};

std::string MakeText(std::size_t size, std::mt19937& random) {
    std::string text;
    text.reserve(size + 64);
    std::size_t lineLength = 0;
    while (text.size() < size) {
        const char* word = kWords[random() % std::size(kWords)];
        text += word;
        lineLength += std::char_traits<char>::length(word);
        if (lineLength > 70 + random() % 30) {
            text += '\n';
            lineLength = 0;
        } else {
            text += ' ';
        }
    }
    text.resize(size);
    return text;
}

void WriteCorpus(const fs::path& folder) {
    std::mt19937 random(42);
    fs::create_directories(folder / "large");
    for (int i = 0; i < 32; ++i)
        std::ofstream(folder / "large" / ("big" + std::to_string(i) + ".txt"), std::ios::binary)
            << MakeText(std::size_t{8} << 20, random);
    for (int d = 0; d < 20; ++d) {
        fs::path sub = folder / "small" / ("d" + std::to_string(d));
        fs::create_directories(sub);
        for (int i = 0; i < 500; ++i)
            std::ofstream(sub / ("f" + std::to_string(i) + ".c"), std::ios::binary)
                << MakeText(1000 + random() % 8000, random);
    }
}

struct Figures {
    double seconds = 0;
    int matched = 0;
};

Figures TimeFiles(const std::vector<FileFullInfo>& files, int relation, const TextList& keywords) {
    NoHooks hooks;
    Figures best;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        int matched = 0;
        for (const FileFullInfo& file : files)
            matched += MatchFileKeywords(file.fullPath, relation, keywords, hooks) ? 1 : 0;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < best.seconds)
            best = {seconds, matched};
    }
    return best;
}

void Report(const char* what, const std::vector<FileFullInfo>& files, int relation,
            const TextList& keywords) {
    std::uint64_t bytes = 0;
    for (const FileFullInfo& file : files)
        bytes += static_cast<std::uint64_t>(file.fileSize);
    Figures f = TimeFiles(files, relation, keywords);
    std::printf("%-44s %7zu files %9.1f MB %8.3f s %7.2f GB/s %9.0f files/s  matched %d\n", what,
                files.size(), bytes / 1e6, f.seconds, bytes / f.seconds / 1e9,
                files.size() / f.seconds, f.matched);
}

// The matcher alone, on a text already in memory and small enough to stay in the processor's
// cache, searched `repeats` times: the speed of the search itself.
void ReportInMemory(const char* what, const std::string& text, int repeats, int relation,
                    const TextList& keywords) {
    double best = 0;
    int results = 0;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        results = 0;
        for (int i = 0; i < repeats; ++i)
            results += MatchKeywords(text, relation, keywords) ? 1 : 0;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < best)
            best = seconds;
    }
    double bytes = static_cast<double>(text.size()) * repeats;
    std::printf("%-44s %9.1f MB %8.3f s %7.2f GB/s  matched %d\n", what, bytes / 1e6, best,
                bytes / best / 1e9, results);
}

} // namespace

int main(int argc, char** argv) {
    fs::path folder;
    bool made = false;
    if (argc > 2 && std::string(argv[1]) == "--write") {
        folder = argv[2];
        std::printf("writing the corpus to %s ...\n", folder.c_str());
        WriteCorpus(folder);
    } else if (argc > 1) {
        folder = argv[1];
    } else {
        folder = fs::temp_directory_path() / ("sorvane-bench-" + std::to_string(::getpid()));
        std::printf("writing the corpus to %s ...\n", folder.c_str());
        WriteCorpus(folder);
        made = true;
    }

    NoHooks hooks;
    FileList collected;
    CollectFiles(folder.string(), "*", 0, collected, hooks);
    std::vector<FileFullInfo> all, large, small;
    for (std::size_t i = 0; i < collected.size(); ++i) {
        all.push_back(collected.record(i));
        (all.back().fileSize >= (1 << 20) ? large : small).push_back(all.back());
    }

    const TextList one{"retrieval"};
    const TextList three{"retrieval", "concurrency", "thresholds"};
    const TextList common{"return"};
    Report("warm-up (read every file once)", all, kRelationAny, one);
    Report("all files, 1 keyword absent", all, kRelationAll, one);
    Report("all files, 3 keywords absent (any)", all, kRelationAny, three);
    if (!large.empty() && !small.empty()) {
        Report("files >= 1 MiB, 1 keyword absent", large, kRelationAll, one);
        Report("files >= 1 MiB, 3 keywords absent (any)", large, kRelationAny, three);
        Report("files < 1 MiB, 1 keyword absent", small, kRelationAll, one);
    }
    Report("all files, 1 common keyword (ends early)", all, kRelationAll, common);

    std::mt19937 random(7);
    const std::string text = MakeText(std::size_t{256} << 10, random);
    const int repeats = 1000;
    ReportInMemory("in memory, 1 keyword absent", text, repeats, kRelationAll, one);
    ReportInMemory("in memory, 3 keywords absent (any)", text, repeats, kRelationAny, three);
    ReportInMemory("in memory, 1 symbol keyword absent", text, repeats, kRelationAll, {"~"});
    ReportInMemory("in memory, 1 letter keyword absent", text, repeats, kRelationAll, {"x"});

    if (made)
        fs::remove_all(folder);
    return 0;
}
