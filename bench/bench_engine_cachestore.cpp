// SPDX-License-Identifier: GPL-3.0-or-later
// Measures what the documents' text cache is made of, on the text of a real folder of documents:
//   compression  zstd (levels 1, 3, 6) against LZ4 (fast and high-compression): ratio, and the
//                time to compress and to decompress all texts
//   store        one file per entry (written to a temporary name, then renamed) against SQLite in
//                WAL mode (one connection per thread): the time to write every entry, then to
//                read every entry, with THREADS threads at once, and the size on disk
// Usage: bench_engine_cachestore FOLDER [THREADS]

#include "extract/DocumentExtractor.h"
#include "extract/DocumentKind.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <lz4.h>
#include <lz4hc.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zstd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Returns the time elapsed since the given point in seconds, as a fraction; the steady clock is
// unaffected by changes to the wall clock, so the figures stay comparable.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Gathers one document's extracted text into a single string, which ExtractAll then moves out as
// that document's cache entry; both callbacks return true on every call.
class Collect final : public sorvane::extract::DocumentTextSink {
public:
    bool text(std::string_view piece) override {
        out.append(piece);
        return true;
    }
    // Marks each page start in the text, so page 3 appends "\f3\n", and the entries carry page
    // breaks as well as the words.
    bool page(std::uint32_t number) override {
        out += '\f';
        out += std::to_string(number);
        out += '\n';
        return true;
    }
    std::string out;
};

// Walks the folder recursively and returns the text of every regular file that the extractor
// recognizes and reads in full; files that cannot be opened, have no kind, or give another outcome
// are skipped, so the count can be below the number of files.
std::vector<std::string> ExtractAll(const std::string& folder) {
    sorvane::extract::DocumentExtractor extractor;
    std::vector<std::string> texts;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Reads at most kDocumentHeadSize bytes from the start; a failed pread gives -1, which the
        // max turns into an empty head instead of a huge size.
        std::string head(sorvane::extract::kDocumentHeadSize, '\0');
        head.resize(static_cast<std::size_t>(
            std::max<ssize_t>(::pread(fd, head.data(), head.size(), 0), 0)));
        const auto kind = sorvane::extract::DocumentKindOf(fd, head, entry.file_size());
        Collect sink;
        // Only an outcome of Read keeps the text, so a partly extracted document never enters the
        // measured set.
        if (kind != sorvane::extract::DocumentKind::None &&
            extractor.Extract(fd, kind, sink) == sorvane::extract::ExtractOutcome::Read)
            texts.push_back(std::move(sink.out));
        ::close(fd);
    }
    return texts;
}

// Pairs a compressor with its decompressor; unpack receives the original length, which sizes the
// output buffer.
struct Codec {
    const char* name;
    std::function<std::string(const std::string&)> pack;
    std::function<std::string(const std::string&, std::size_t)> unpack;
};

std::string Zstd(const std::string& text, int level) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), level));
    return out;
}

std::string Unzstd(const std::string& packed, std::size_t size) {
    std::string out(size, '\0');
    ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size());
    return out;
}

std::string Lz4(const std::string& text, int level) {
    std::string out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(text.size()))),
                    '\0');
    // Level 0 selects the fast LZ4 compressor and any other level the high-compression one, so the
    // "lz4hc 9" codec in main calls LZ4_compress_HC with 9.
    const int n = level == 0
                      ? LZ4_compress_default(text.data(), out.data(), static_cast<int>(text.size()),
                                             static_cast<int>(out.size()))
                      : LZ4_compress_HC(text.data(), out.data(), static_cast<int>(text.size()),
                                        static_cast<int>(out.size()), level);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The LZ4 block format does not record the original length, so the caller's size is both the
// buffer size and the decoder's limit.
std::string Unlz4(const std::string& packed, std::size_t size) {
    std::string out(size, '\0');
    LZ4_decompress_safe(packed.data(), out.data(), static_cast<int>(packed.size()),
                        static_cast<int>(size));
    return out;
}

// Sums the space actually allocated to the folder's regular files rather than their lengths; for
// SQLite this includes the WAL and shared-memory files beside cache.db.
std::uint64_t DiskBytes(const std::string& folder) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        // st_blocks counts 512-byte units, hence the multiplication; lstat does not follow
        // symbolic links, so a link is not counted as its target.
        if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return total;
}

// Runs work once for every index below count, spread over the threads; the atomic counter hands
// each index to exactly one thread, and with zero threads no index runs.
void InThreads(unsigned threads, std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // next++ is atomic, so two threads never receive the same i; a thread stops once it
            // draws an index at or past count.
            for (std::size_t i; (i = next++) < count;)
                work(i);
        });
    for (auto& thread : pool)
        thread.join();
}

// Times writing every entry as its own file, then reading each one back and stamping its times,
// and prints both durations with the folder's size on disk.
void FileStore(const std::vector<std::string>& entries, unsigned threads, const std::string& dir) {
    fs::create_directories(dir);
    auto start = Clock::now();
    InThreads(threads, entries.size(), [&](std::size_t i) {
        // Write and read derive the key from i in the same way, so both phases name the same file:
        // i = 0 gives "dir/0" and i = 1 gives "dir/2654435761".
        const std::string name = dir + "/" + std::to_string(i * 2654435761u);
        // Adding i to the temporary name makes each one unique per entry, so O_EXCL cannot fail
        // because of another thread, and rename replaces the final name in a single step.
        const std::string temporary = name + ".tmp" + std::to_string(i);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, entries[i].data(), entries[i].size()) < 0 || ::close(fd) != 0 ||
            ::rename(temporary.c_str(), name.c_str()) != 0)
            std::perror("file store");
    });
    // Measured after InThreads has joined every thread, so it covers the whole write phase.
    const double write = Seconds(start);
    start = Clock::now();
    std::atomic<std::uint64_t> read{0};
    InThreads(threads, entries.size(), [&](std::size_t i) {
        const std::string name = dir + "/" + std::to_string(i * 2654435761u);
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        std::string data(static_cast<std::size_t>(st.st_size), '\0');
        read += static_cast<std::uint64_t>(::read(fd, data.data(), data.size()));
        struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        ::futimens(fd, now); // the entry's last use, for the eviction of the oldest
        ::close(fd);
    });
    std::printf("%-22s write %7.3f s  read+touch %7.3f s  on disk %8.1f KiB\n",
                "files (tmp+rename)", write, Seconds(start),
                static_cast<double>(DiskBytes(dir)) / 1024);
}

// Times the same write-then-read work against a single SQLite database in WAL mode, with one
// connection per thread.
void SqliteStore(const std::vector<std::string>& entries, unsigned threads,
                 const std::string& dir) {
    fs::create_directories(dir);
    const std::string path = dir + "/cache.db";
    // Each thread calls this for its own connection, which is why NOMUTEX is acceptable: no
    // connection is ever shared between threads.
    auto open = [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // A locked database makes SQLite retry for up to ten seconds before it returns
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db, 10000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                     nullptr);
        return db;
    };
    // The table is created once, before any timing, so every thread's prepare finds it and schema
    // creation stays out of the write figure.
    sqlite3* setup = open();
    sqlite3_exec(
        setup, "CREATE TABLE IF NOT EXISTS entry(key INTEGER PRIMARY KEY, used INTEGER, data BLOB)",
        nullptr, nullptr, nullptr);
    sqlite3_close(setup);
    // Repeats InThreads' work sharing but keeps one connection and its prepared statements per
    // thread across all the indexes that thread draws.
    auto run = [&](const char* sql, bool writing) {
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                sqlite3* db = open();
                sqlite3_stmt* statement = nullptr;
                sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
                sqlite3_stmt* touch = nullptr;
                sqlite3_prepare_v2(db, "UPDATE entry SET used = ?1 WHERE key = ?2", -1, &touch,
                                   nullptr);
                // The key binding matches FileStore's naming, so both stores hold the same keys.
                for (std::size_t i; (i = next++) < entries.size();) {
                    sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(i * 2654435761u));
                    if (writing)
                        sqlite3_bind_blob(statement, 2, entries[i].data(),
                                          static_cast<int>(entries[i].size()), SQLITE_STATIC);
                    int step;
                    // Spins until the statement completes; SQLITE_DONE ends the insert or update,
                    // and SQLITE_ROW means the select found its row.
                    while ((step = sqlite3_step(statement)) == SQLITE_BUSY) {
                    }
                    if (step != SQLITE_DONE && step != SQLITE_ROW)
                        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
                    // Reset lets the same prepared statement run again for the next index; each
                    // iteration rebinds the key, and the write run rebinds the blob.
                    sqlite3_reset(statement);
                    // In the read run every select is followed by an update of used, so readers
                    // also take the write lock and may have to wait.
                    if (!writing) {
                        sqlite3_bind_int64(touch, 1, static_cast<sqlite3_int64>(i));
                        sqlite3_bind_int64(touch, 2, static_cast<sqlite3_int64>(i * 2654435761u));
                        while (sqlite3_step(touch) == SQLITE_BUSY) {
                        }
                        sqlite3_reset(touch);
                    }
                }
                sqlite3_finalize(statement);
                sqlite3_finalize(touch);
                sqlite3_close(db);
            });
        for (auto& thread : pool)
            thread.join();
    };
    auto start = Clock::now();
    run("INSERT OR REPLACE INTO entry(key, used, data) VALUES (?1, 0, ?2)", true);
    const double write = Seconds(start);
    start = Clock::now();
    run("SELECT data FROM entry WHERE key = ?1", false);
    std::printf("%-22s write %7.3f s  read+touch %7.3f s  on disk %8.1f KiB\n", "SQLite WAL", write,
                Seconds(start), static_cast<double>(DiskBytes(dir)) / 1024);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [THREADS]\n", argv[0]);
        return 2;
    }
    // Two threads are used unless a second argument gives the number.
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 2;
    auto start = Clock::now();
    const std::vector<std::string> texts = ExtractAll(argv[1]);
    std::uint64_t total = 0;
    for (const auto& text : texts)
        total += text.size();
    std::printf("%zu documents, %.1f KiB of text, extracted in %.2f s\n", texts.size(),
                static_cast<double>(total) / 1024, Seconds(start));

    // Every codec compresses each text in turn; its ratio, its two timings and a round-trip check
    // are printed before the next codec runs.
    const Codec codecs[] = {
        {"zstd -1", [](const std::string& t) { return Zstd(t, -1); }, Unzstd},
        {"zstd 1", [](const std::string& t) { return Zstd(t, 1); }, Unzstd},
        {"zstd 3", [](const std::string& t) { return Zstd(t, 3); }, Unzstd},
        {"zstd 6", [](const std::string& t) { return Zstd(t, 6); }, Unzstd},
        {"lz4", [](const std::string& t) { return Lz4(t, 0); }, Unlz4},
        {"lz4hc 9", [](const std::string& t) { return Lz4(t, 9); }, Unlz4},
    };
    std::vector<std::string> chosen;
    for (const Codec& codec : codecs) {
        std::vector<std::string> packed;
        std::uint64_t bytes = 0;
        start = Clock::now();
        for (const auto& text : texts) {
            packed.push_back(codec.pack(text));
            bytes += packed.back().size();
        }
        const double pack = Seconds(start);
        start = Clock::now();
        // Decompresses each entry using the recorded original size and compares it with the
        // source; any difference prints MISMATCH.
        bool same = true;
        for (std::size_t i = 0; i < texts.size(); ++i)
            same = same && codec.unpack(packed[i], texts[i].size()) == texts[i];
        // The max with 1 keeps an empty folder from dividing by zero; for example, 1000 KiB of
        // text packed into 250 KiB gives 4.00.
        std::printf("%-8s ratio %5.2f  compress %7.1f ms  decompress %6.1f ms%s\n", codec.name,
                    static_cast<double>(total) /
                        static_cast<double>(std::max<std::uint64_t>(bytes, 1)),
                    pack * 1000, Seconds(start) * 1000, same ? "" : "  MISMATCH");
        // The zstd level 3 output is kept as the entry set that both stores are measured with.
        if (std::strcmp(codec.name, "zstd 3") == 0)
            chosen = std::move(packed);
    }

    // mkdtemp replaces the six X characters in place, so pattern then holds the created folder's
    // path.
    char pattern[] = "/tmp/sorvane-cachestore-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    // Each round writes into new subfolders, so every round starts with an empty store.
    for (int round = 0; round < 3; ++round) {
        std::printf("round %d, %u threads, zstd 3 entries\n", round + 1, threads);
        FileStore(chosen, threads, std::string(pattern) + "/files" + std::to_string(round));
        SqliteStore(chosen, threads, std::string(pattern) + "/sqlite" + std::to_string(round));
    }
    // Removes both stores of all three rounds at once.
    fs::remove_all(pattern);
    return 0;
}
