// SPDX-License-Identifier: GPL-3.0-or-later
// The floor under every content search of a list of files: opening each, reading it to its end
// and closing it, nothing looked for, on N threads. A search reads at least this much; what it
// does besides (walking, matching, handing results on) comes on top.
//
//   bench_engine_readfloor [--threads N] LIST
//
// LIST holds the paths, each ended by a zero byte (what sorvane-find --null writes). Prints the
// files and bytes read on standard error, nothing on standard output.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// Files a thread takes at a time.
constexpr std::size_t kLot = 16;

std::uint64_t ReadWhole(const std::string& path, char* buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    std::uint64_t bytes = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, kBufferSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes += static_cast<std::uint64_t>(got);
        // A short read of a regular file is its end: the read that would say so is spared.
        if (static_cast<std::size_t>(got) < kBufferSize)
            break;
    }
    ::close(fd);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    unsigned threads = 1;
    const char* listPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else
            listPath = argv[i];
    }
    if (!listPath) {
        std::fprintf(stderr, "usage: bench_engine_readfloor [--threads N] LIST\n");
        return 2;
    }
    std::ifstream in(listPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> paths;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        paths.emplace_back(text, start, end - start);
        start = end + 1;
    }

    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> total{0};
    auto work = [&] {
        auto buffer = std::make_unique<char[]>(kBufferSize);
        std::uint64_t bytes = 0;
        for (;;) {
            const std::size_t first = next.fetch_add(kLot, std::memory_order_relaxed);
            if (first >= paths.size())
                break;
            for (std::size_t i = first; i < std::min(first + kLot, paths.size()); ++i)
                bytes += ReadWhole(paths[i], buffer.get());
        }
        total += bytes;
    };
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    std::fprintf(stderr, "%zu files, %llu bytes read\n", paths.size(),
                 static_cast<unsigned long long>(total.load()));
    return 0;
}
