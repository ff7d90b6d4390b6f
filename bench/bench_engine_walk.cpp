// SPDX-License-Identifier: GPL-3.0-or-later
// Times the folder walk and the file collection on a real folder.
//
//   bench_engine_walk FOLDER [PATTERNS] [DEPTH] [ROUNDS]
//
// PATTERNS defaults to "*", DEPTH to 0 (no limit), ROUNDS to 3. Prints, for each round, the
// folders walked and the seconds ListFolders took, then the files collected and the seconds
// CollectFiles took (which walks again), and the tests of the stop flag each made.

#include "engine/FileCollection.h"
#include "engine/FolderWalk.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Counts the tests of the stop flag.
struct CountingHooks final : sorvane::SearchHooks {
    mutable long long checks = 0;
    bool stopRequested() const override {
        ++checks;
        return false;
    }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [PATTERNS] [DEPTH] [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string patterns = argc > 2 ? argv[2] : "*";
    const int depth = argc > 3 ? std::atoi(argv[3]) : 0;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    std::printf("folder %s  patterns \"%s\"  depth %d\n", folder.c_str(), patterns.c_str(), depth);

    for (int round = 1; round <= rounds; ++round) {
        CountingHooks walkHooks;
        sorvane::TextList folders;
        auto start = std::chrono::steady_clock::now();
        sorvane::ListFolders(folder, sorvane::CountSeparators(folder) + depth, folders, walkHooks);
        double walkSeconds = SecondsSince(start);

        CountingHooks collectHooks;
        sorvane::FileList files;
        start = std::chrono::steady_clock::now();
        std::int64_t count = sorvane::CollectFiles(folder, patterns, depth, files, collectHooks);
        double collectSeconds = SecondsSince(start);

        long long bytes = 0;
        for (std::size_t i = 0; i < files.size(); ++i)
            bytes += files.fileSize(i);
        std::printf("round %d: walk %zu folders %.3f s (%lld checks); collect %lld files "
                    "(%lld bytes) %.3f s (%lld checks), list %.1f bytes a file\n",
                    round, folders.size(), walkSeconds, walkHooks.checks,
                    static_cast<long long>(count), bytes, collectSeconds, collectHooks.checks,
                    files.empty() ? 0.0 : double(files.memoryBytes()) / double(files.size()));
    }
    return 0;
}
