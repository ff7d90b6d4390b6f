// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/DocumentTextCache.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zstd.h>

namespace sorvane {
namespace {

// An entry: kMagic, the header's length (4 bytes), the header (the extractor's version and the
// key), the zstd frame of the text, then the trailer: the errno the extraction ended with (4
// bytes) and kEnd. Numbers are little-endian. In the text a page start is "\f" NUMBER "\n"; the
// extractor's text holds no form feed.
constexpr std::string_view kMagic = "SORVANE-DOCTEXT1";
// An entry that does not end with this marker is taken as an unfinished write and is deleted by
// Replay.
constexpr std::string_view kEnd = "END1";
// The errno (4 bytes) followed by the end marker.
constexpr std::size_t kTrailerSize = 4 + kEnd.size();
// Splitting stored text on this byte works only because the extractor's text holds no form feed of
// its own.
constexpr char kPageMark = '\f';
// Level 3: the documents benchmark's text at ratio 2.7, against 1.8 for LZ4, for 3 % of the time
// its extraction took (bench_engine_cachestore).
constexpr int kLevel = 3;
// Size of the buffer each zstd call fills before it is written out or handed on.
constexpr std::size_t kOutPiece = 64 * 1024;
// No entry is larger: the extractor's text limit, compressed, stays far below.
constexpr std::uint64_t kMostEntry = std::uint64_t{256} << 20;
// A temporary file this old is left from a process that ended during its write.
constexpr std::time_t kStaleTemporary = 3600;
// Temporary names start with a dot, so they never match IsEntryName's 32 hex digits; Trim tells
// the two apart by this prefix.
constexpr std::string_view kTemporaryPrefix = ".tmp-";

// Lowest byte first: 0x0102 gives the bytes 02 01 00 00 00 00 00 00.
void Put64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void Put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Counterpart of Put32: the bytes 02 01 00 00 give 0x0102.
std::uint32_t Get32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// 64-bit FNV-1a over the bytes, starting from `seed`; EntryPath runs it twice with different seeds
// for a 128-bit name.
std::uint64_t Fnv1a(std::string_view data, std::uint64_t seed) {
    std::uint64_t hash = seed;
    for (const char c : data) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Reports failure through errno, a zero-byte write being set to ENOSPC, so that callers can hand
// errno to Fail.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// End of file before `size` bytes, or an error, gives false; `out` is then resized but only partly
// filled.
bool ReadAll(int fd, std::string& out, std::size_t size) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, out.data() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Makes `path` a folder of the user's alone: made 0700, or narrowed to 0700 when it is the user's.
bool PrivateFolder(const std::string& path) {
    // An existing path is accepted here and checked below; mkdir's errno is left for the caller's
    // Fail.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    // Only a folder the user owns is narrowed; one owned by someone else is accepted with its bits
    // as they are.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

// Entry names are the 32 lowercase hex digits EntryPath makes; anything else in the folder is left
// alone by Trim's counting, DiskSize and Clear.
bool IsEntryName(std::string_view name) {
    return name.size() == 32 &&
           name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Hands decompressed text to a sink, turning page marks back into page() calls.
class PageSplitter {
public:
    explicit PageSplitter(extract::DocumentTextSink& sink) : sink_(sink) {}
    // The text may be cut anywhere, even inside a mark, so a partial number is carried in number_
    // across calls until its newline comes. E.g. "ab\f1" then "2\ncd" gives text("ab"), page(12),
    // text("cd").
    bool feed(std::string_view text) {
        while (!text.empty()) {
            if (inMark_) {
                const std::size_t end = text.find('\n');
                number_.append(text.substr(0, end));
                if (end == std::string_view::npos)
                    return true;
                inMark_ = false;
                text.remove_prefix(end + 1);
                // The digits between the form feed and the newline; an empty number gives page 0.
                if (!sink_.page(
                        static_cast<std::uint32_t>(std::strtoul(number_.c_str(), nullptr, 10))))
                    return false;
                number_.clear();
                continue;
            }
            const std::size_t mark = text.find(kPageMark);
            // A mark at 0 means there is no text before it to hand on; with npos, substr takes the
            // whole rest.
            if (mark != 0 && !sink_.text(text.substr(0, mark)))
                return false;
            if (mark == std::string_view::npos)
                return true;
            inMark_ = true;
            text.remove_prefix(mark + 1);
        }
        return true;
    }

private:
    extract::DocumentTextSink& sink_;
    bool inMark_ = false;
    std::string number_;
};

// Decompresses the zstd frame `frame` piece by piece into `out` (null: only checks it). 1: whole
// and sound, 0: `out` asked to stop, -1: broken (bad data, checksum, a second frame, short).
int Inflate(std::string_view frame, const std::function<bool(std::string_view)>* out) {
    // The context and the output buffer live per thread and are reused by every call on it.
    thread_local std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(),
                                                                              ZSTD_freeDCtx);
    thread_local std::string piece(kOutPiece, '\0');
    if (!context)
        return -1;
    // Resetting the session drops a frame left half-read by an earlier call on this thread.
    ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_only);
    ZSTD_inBuffer in{frame.data(), frame.size(), 0};
    for (;;) {
        ZSTD_outBuffer outBuffer{piece.data(), piece.size(), 0};
        const std::size_t left = ZSTD_decompressStream(context.get(), &outBuffer, &in);
        if (ZSTD_isError(left))
            return -1;
        // Each filled piece goes out before the next call, so memory stays at one piece whatever
        // the size of the text.
        if (out && outBuffer.pos > 0 && !(*out)(std::string_view(piece.data(), outBuffer.pos)))
            return 0;
        // Zero left means the frame ended; bytes after it, such as a second frame, make the entry
        // broken.
        if (left == 0)
            return in.pos == in.size ? 1 : -1;
        // All input used while the output was not filled means zstd needs input the entry does not
        // hold.
        if (in.pos == in.size && outBuffer.pos < outBuffer.size)
            return -1; // the frame was cut short
    }
}

// Shared by all threads of the process; with the pid it makes each temporary name distinct, and
// O_EXCL refuses any clash.
std::atomic<unsigned> temporaryCount{0};

// The calling thread's compressor, kept from entry to entry: a new one allocates (and an ended one
// unmaps) its megabytes of tables for every document. One entry is written at a time on a thread.
ZSTD_CCtx* ThreadCompressor() {
    // The context is null when zstd could not allocate one; Begin then writes no entry.
    thread_local std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(),
                                                                              ZSTD_freeCCtx);
    return context.get();
}

} // namespace

// The key changes whenever the file is rewritten: size, modification and status-change times in
// nanoseconds, e.g. 2 s plus 5 ns gives 2000000005.
std::optional<DocumentKey> DocumentKey::Of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    auto nanoseconds = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return DocumentKey{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
                       nanoseconds(st.st_ctim)};
}

struct DocumentTextCache::Writer::State {
    DocumentTextCache& cache;
    DocumentKey key;
    std::string temporary;
    platform::UniqueFd fd;
    // Borrowed from the thread, so a writer is used on the thread that began it, one entry at a
    // time.
    ZSTD_CCtx* context = ThreadCompressor();
    std::string out = std::string(kOutPiece, '\0');
    bool failed = false;

    State(DocumentTextCache& owner, const DocumentKey& k) : cache(owner), key(k) {}

    // Compresses `data` (with `end`: and closes the frame) into the temporary file.
    bool add(std::string_view data, ZSTD_EndDirective end) {
        if (failed)
            return false;
        ZSTD_inBuffer in{data.data(), data.size(), 0};
        for (;;) {
            ZSTD_outBuffer buffer{out.data(), out.size(), 0};
            const std::size_t left = ZSTD_compressStream2(context, &buffer, &in, end);
            if (ZSTD_isError(left)) {
                // A compressor error fails only this writer; the cache stays writable.
                failed = true;
                return false;
            }
            if (buffer.pos > 0 && !WriteAll(fd.get(), out.data(), buffer.pos)) {
                // A failed write makes the whole cache unwritable through Fail, and its message is
                // offered once through takeProblem.
                cache.Fail(cache.folder_, errno);
                failed = true;
                return false;
            }
            if (end == ZSTD_e_end ? left == 0 : in.pos == in.size)
                return true;
        }
    }
};

DocumentTextCache::Writer::Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// An uncommitted writer removes its temporary file; Commit clears the name after the rename, so
// the entry stays.
DocumentTextCache::Writer::~Writer() {
    if (state_ && !state_->temporary.empty())
        ::unlink(state_->temporary.c_str());
}

bool DocumentTextCache::Writer::text(std::string_view piece) {
    return state_->add(piece, ZSTD_e_continue);
}

bool DocumentTextCache::Writer::page(std::uint32_t number) {
    // Page 3 is stored as "\f3\n", which PageSplitter turns back into page(3).
    return state_->add(kPageMark + std::to_string(number) + '\n', ZSTD_e_continue);
}

// `now` is the key taken again after the extraction; if the file changed meanwhile nothing is
// stored and the destructor removes the temporary file.
bool DocumentTextCache::Writer::Commit(const DocumentKey& now, int error) {
    State& s = *state_;
    if (now != s.key || !s.add({}, ZSTD_e_end))
        return false;
    std::string trailer;
    Put32(trailer, static_cast<std::uint32_t>(error));
    trailer += kEnd;
    struct stat st {};
    // The fstat after the trailer gives the entry's allocated size for Committed.
    if (!WriteAll(s.fd.get(), trailer.data(), trailer.size()) || ::fstat(s.fd.get(), &st) != 0) {
        s.cache.Fail(s.cache.folder_, errno);
        return false;
    }
    // Closed before the rename, so the file is complete by the time it has its entry name.
    s.fd.reset();
    const std::string path = s.cache.EntryPath(s.key);
    // rename replaces any entry already under that name in one step, so a reader opens either the
    // old entry or the new one.
    if (::rename(s.temporary.c_str(), path.c_str()) != 0) {
        s.cache.Fail(s.cache.folder_, errno);
        return false;
    }
    s.temporary.clear();
    // Counts allocated 512-byte blocks, as Trim and DiskSize do, not the byte length.
    s.cache.Committed(static_cast<std::uint64_t>(st.st_blocks) * 512);
    return true;
}

DocumentTextCache::DocumentTextCache(std::string folder, std::string version, std::uint64_t limit)
    : folder_(std::move(folder)), version_(std::move(version)), limit_(limit) {}

DocumentTextCache::~DocumentTextCache() = default;

std::string DocumentTextCache::DefaultFolder() {
    // Only an absolute XDG_CACHE_HOME is used; a relative one falls back to ~/.cache.
    if (const char* chosen = std::getenv("XDG_CACHE_HOME"); chosen && chosen[0] == '/')
        return std::string(chosen) + "/sorvane";
    std::string home;
    // Falls back to the password database when HOME is unset or empty; with neither, the path
    // becomes "/.cache/sorvane".
    if (const char* value = std::getenv("HOME"); value && *value)
        home = value;
    else if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir)
        home = user->pw_dir;
    return home + "/.cache/sorvane";
}

std::string DocumentTextCache::Header(const DocumentKey& key) const {
    // The extractor is asked at most once, at the first header, and threads arriving together wait
    // for that one answer; a different version gives different headers and names, so older entries
    // become misses.
    std::call_once(versionKnown_, [this] {
        if (version_.empty())
            version_ = extract::ExtractorVersion();
    });
    std::string header;
    // Layout: the version's length (4 bytes), the version, then device, inode, size, modified and
    // changed at 8 bytes each.
    Put32(header, static_cast<std::uint32_t>(version_.size()));
    header += version_;
    Put64(header, key.device);
    Put64(header, key.inode);
    Put64(header, key.size);
    Put64(header, static_cast<std::uint64_t>(key.modified));
    Put64(header, static_cast<std::uint64_t>(key.changed));
    return header;
}

std::string DocumentTextCache::EntryPath(const DocumentKey& key) const {
    const std::string header = Header(key);
    char name[33];
    // Two FNV-1a passes with different seeds, each printed as 16 hex digits, give the 32-digit
    // name IsEntryName expects.
    std::snprintf(name, sizeof name, "%016llx%016llx",
                  static_cast<unsigned long long>(Fnv1a(header, 0xcbf29ce484222325ull)),
                  static_cast<unsigned long long>(Fnv1a(header, 0x84222325cbf29ce4ull)));
    return folder_ + "/" + name;
}

std::optional<DocumentTextCache::Replayed>
DocumentTextCache::Replay(const DocumentKey& key, extract::DocumentTextSink& sink) {
    const std::string path = EntryPath(key);
    // O_NOFOLLOW refuses a symbolic link standing under an entry's name.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat st {};
    const std::string header = Header(key);
    const std::size_t frameStart = kMagic.size() + header.size();
    std::string entry;
    // An entry too large, too short for magic, header and trailer, or not read whole is a miss and
    // is left in place.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMostEntry ||
        static_cast<std::size_t>(st.st_size) < frameStart + kTrailerSize ||
        !ReadAll(fd.get(), entry, static_cast<std::size_t>(st.st_size)))
        return std::nullopt;
    const std::string_view view(entry);
    // Another key whose name is the same (a hash collision) is only a miss; a broken entry goes.
    if (view.substr(0, kMagic.size()) != kMagic ||
        view.substr(kMagic.size(), header.size()) != header)
        return std::nullopt;
    const std::string_view frame = view.substr(frameStart, view.size() - frameStart - kTrailerSize);
    // Inflating once with no output checks the whole frame and its checksum before any text goes
    // out, so a broken entry never hands the sink part of a text.
    if (view.substr(view.size() - kEnd.size()) != kEnd || Inflate(frame, nullptr) != 1) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    // Trim orders entries by modification time, so setting it to now on each hit keeps replayed
    // entries among the last to go.
    const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::futimens(fd.get(), now); // used: the last to be removed

    Replayed replayed;
    PageSplitter splitter(sink);
    const std::function<bool(std::string_view)> out = [&](std::string_view text) {
        // Checked once per decompressed piece, so a stop takes effect within one piece of 64 KiB.
        if (sink.stopRequested()) {
            replayed.outcome = extract::ExtractOutcome::Stopped;
            return false;
        }
        if (!splitter.feed(text)) {
            replayed.outcome = extract::ExtractOutcome::SinkDone;
            return false;
        }
        return true;
    };
    const int inflated = Inflate(frame, &out);
    if (inflated == 1) {
        // The stored errno decides the outcome: 0 gives Read, any other value Unreadable with that
        // errno, as the first extraction ended.
        replayed.error = static_cast<int>(Get32(view.data() + view.size() - kTrailerSize));
        replayed.outcome = replayed.error == 0 ? extract::ExtractOutcome::Read
                                               : extract::ExtractOutcome::Unreadable;
    } else if (inflated < 0) { // checked sound a moment ago: out of memory
        replayed = {extract::ExtractOutcome::Unreadable, EIO};
    }
    return replayed;
}

// The flag is read under the lock but the folders are made without it; prepared_ is set only after
// success, and after a failure Fail has already made Begin stop calling here.
bool DocumentTextCache::PrepareFolder() {
    {
        std::lock_guard lock(mutex_);
        if (prepared_)
            return true;
    }
    // The parents as XDG asks for $XDG_CACHE_HOME (0700); the cache's own folder is narrowed.
    // Threads that come here together make the same folders: mkdir(2) settles it.
    for (std::size_t slash = folder_.find('/', 1); slash != std::string::npos;
         slash = folder_.find('/', slash + 1)) {
        const std::string parent = folder_.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            Fail(parent, errno);
            return false;
        }
    }
    if (!PrivateFolder(folder_)) {
        Fail(folder_, errno);
        return false;
    }
    std::lock_guard lock(mutex_);
    prepared_ = true;
    return true;
}

std::unique_ptr<DocumentTextCache::Writer> DocumentTextCache::Begin(const DocumentKey& key) {
    // Once Fail has run, writable_ stays false and no entry is begun again for the life of this
    // cache.
    if (!writable_.load(std::memory_order_relaxed) || !PrepareFolder())
        return nullptr;
    auto state = std::make_unique<Writer::State>(*this, key);
    if (!state->context)
        return nullptr;
    // Parameters are reset as well because the context is shared with earlier writers on the
    // thread; the checksum is what lets Replay's first Inflate detect a damaged frame.
    ZSTD_CCtx_reset(state->context, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(state->context, ZSTD_c_compressionLevel, kLevel);
    ZSTD_CCtx_setParameter(state->context, ZSTD_c_checksumFlag, 1);
    state->temporary = folder_ + "/" + std::string(kTemporaryPrefix) + std::to_string(::getpid()) +
                       "-" + std::to_string(temporaryCount.fetch_add(1));
    // O_EXCL with O_NOFOLLOW only ever creates a new file, never opening an existing file or link;
    // 0600 keeps it the user's.
    state->fd.reset(::open(state->temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (state->fd.get() < 0) {
        Fail(folder_, errno);
        state->temporary.clear();
        return nullptr;
    }
    const std::string header = Header(key);
    std::string head(kMagic);
    head += header;
    // The writer is made before the header is written so that, on failure, its destructor unlinks
    // the temporary file.
    auto writer = std::unique_ptr<Writer>(new Writer(std::move(state)));
    if (!WriteAll(writer->state_->fd.get(), head.data(), head.size())) {
        Fail(folder_, errno);
        return nullptr; // the temporary file goes with the writer
    }
    return writer;
}

// Only the first problem's message is kept; later ones just keep the cache unwritable.
void DocumentTextCache::Fail(const std::string& what, int error) {
    std::lock_guard lock(mutex_);
    writable_.store(false, std::memory_order_relaxed);
    if (problem_.empty())
        problem_ = what + ": " + std::strerror(error);
}

// The problem is handed out once; after that, or when there is none, the result is empty.
std::string DocumentTextCache::takeProblem() {
    std::lock_guard lock(mutex_);
    if (problem_.empty() || problemTaken_)
        return {};
    problemTaken_ = true;
    return problem_;
}

// Holds mutex_ through Trim, so scans started by threads of this process do not overlap.
void DocumentTextCache::Committed(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    total_ += bytes;
    // E.g. with a 1 GiB limit, a scan follows every 64 MiB committed here, besides the first and
    // any that pass the limit.
    sinceScan_ += bytes;
    // Counted at the first entry, again when the limit seems passed, and after a sixteenth of it
    // was added here (other processes add entries too).
    if (!scanned_ || total_ > limit_ || sinceScan_ > limit_ / 16)
        Trim();
}

// Recounts the folder from scratch, since other processes write to it too, then removes entries
// oldest first until fifteen sixteenths of the limit remain.
void DocumentTextCache::Trim() {
    struct Found {
        std::time_t used;
        long usedNs;
        std::uint64_t bytes;
        std::string name;
    };
    std::vector<Found> entries;
    std::uint64_t total = 0;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        // Temporary files never count toward the total; only stale ones are removed.
        const bool temporary = name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix;
        if (!temporary && !IsEntryName(name))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (temporary) {
            // A temporary file not modified for over an hour is removed; younger ones may still be
            // in a writer's hands.
            if (now - st.st_mtim.tv_sec > kStaleTemporary)
                ::unlinkat(::dirfd(dir), e->d_name, 0);
            continue;
        }
        const auto bytes = static_cast<std::uint64_t>(st.st_blocks) * 512;
        total += bytes;
        // Modification time stands for last use, as Replay sets it on each hit.
        entries.push_back({st.st_mtim.tv_sec, st.st_mtim.tv_nsec, bytes, std::string(name)});
    }
    if (total > limit_) {
        // Down to fifteen sixteenths, so that the next entries do not make another pass at once.
        const std::uint64_t target = limit_ - limit_ / 16;
        std::sort(entries.begin(), entries.end(), [](const Found& a, const Found& b) {
            // Oldest first, with nanoseconds settling ties within the same second.
            return a.used != b.used ? a.used < b.used : a.usedNs < b.usedNs;
        });
        for (const Found& entry : entries) {
            if (total <= target)
                break;
            // An entry already gone (ENOENT) still counts as freed; one that could not be removed
            // stays in the total.
            if (::unlinkat(::dirfd(dir), entry.name.c_str(), 0) == 0 || errno == ENOENT)
                total -= entry.bytes;
        }
    }
    ::closedir(dir);
    // The recount replaces the running total, so entries added or removed by other processes are
    // taken into account.
    total_ = total;
    sinceScan_ = 0;
    scanned_ = true;
}

// Counts only entry files, by allocated blocks; temporary files are left out, and a folder that
// cannot be opened gives 0.
std::uint64_t DocumentTextCache::DiskSize() const {
    std::uint64_t total = 0;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir)
        return 0;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        if (IsEntryName(e->d_name) &&
            ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            total += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    ::closedir(dir);
    return total;
}

// A missing folder counts as cleared; any entry that could not be removed, other than one already
// gone, makes the result false. Temporary files are left in place.
bool DocumentTextCache::Clear() {
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir)
        return errno == ENOENT;
    bool all = true;
    while (const dirent* e = ::readdir(dir)) {
        if (IsEntryName(e->d_name) && ::unlinkat(::dirfd(dir), e->d_name, 0) != 0 &&
            errno != ENOENT)
            all = false;
    }
    ::closedir(dir);
    std::lock_guard lock(mutex_);
    // Only total_ is reset; sinceScan_ and scanned_ keep their values.
    total_ = 0;
    return all;
}

} // namespace sorvane
