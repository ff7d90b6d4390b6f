#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Documents' extracted text kept on disk, so that a second search of the same documents does not
// run sorvane-extract again.
//
// An entry is one file in the cache's folder, named by a hash of its key: the document's device,
// inode, size, modification and status-change times (nanoseconds; no user can set st_ctime back)
// and the extractor's version (extract::ExtractorVersion()). The key is stored in the entry too and
// compared when it is read, so a file changed, replaced or moved since is never answered from it.
// The entry holds the text as the extractor gave it, page starts included, compressed with zstd
// (with its checksum), and how the extraction ended: read whole, or unreadable with its errno after
// the text it gave (so a bad document is not tried again until it changes).
//
// Safe with many threads and processes at once: an entry is written under a temporary name and
// renamed into place, so a reader sees it whole or not at all, and a process killed in the middle
// of a write leaves a temporary file that a later pass removes. A torn entry (a machine crash
// before the data reached the disk) fails its checksum and is removed.
//
// Bounded: once the entries pass the limit (1 GiB by default, counted as the disk space they
// take), the least recently used are removed first; reading an entry marks it used. The folder is
// made 0700, its files 0600.
//
// A cache that cannot be written (read-only home, full disk) turns its writing off and says so
// once, through takeProblem(); reading goes on. No call throws.

#include "extract/DocumentExtractor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sorvane {

// What makes a document's entry its own: from fstat(2) of the very descriptor its text is read
// from.
struct DocumentKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // st_mtim, in nanoseconds
    std::int64_t changed = 0;  // st_ctim, in nanoseconds

    // The key of the regular file open at `fd`; nothing when fstat fails or it is no regular file.
    static std::optional<DocumentKey> Of(int fd);
    bool operator==(const DocumentKey&) const = default;
};

class DocumentTextCache {
public:
    static constexpr std::uint64_t kDefaultLimit = std::uint64_t{1} << 30;

    // The cache in `folder` (made when the first entry is written). `version` is the extractor's
    // version the entries belong to; empty: extract::ExtractorVersion(), asked for at the first
    // use (it looks at the extractor's file), not here.
    DocumentTextCache(std::string folder, std::string version = {},
                      std::uint64_t limit = kDefaultLimit);
    ~DocumentTextCache();
    DocumentTextCache(const DocumentTextCache&) = delete;
    DocumentTextCache& operator=(const DocumentTextCache&) = delete;

    // $XDG_CACHE_HOME/sorvane when XDG_CACHE_HOME is an absolute path, else ~/.cache/sorvane.
    static std::string DefaultFolder();

    const std::string& folder() const { return folder_; }

    // How a replayed entry ended; as DocumentExtractor::Extract's outcomes.
    struct Replayed {
        extract::ExtractOutcome outcome = extract::ExtractOutcome::Read;
        int error = 0; // for Unreadable: the errno the extraction ended with
    };
    // Hands the entry of `key`, when there is a sound one, to `sink` (text and page starts as
    // the extractor gave them, then how it ended). Nothing when there is none: nothing was given
    // to the sink then.
    std::optional<Replayed> Replay(const DocumentKey& key, extract::DocumentTextSink& sink);

    // An entry being written: text and pages in order, then Commit(). Dropped without a trace
    // when destroyed before. One at a time on a thread: the thread's compressor is its own.
    class Writer {
    public:
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        // False once writing failed: the entry will not be kept.
        bool text(std::string_view piece);
        bool page(std::uint32_t number);
        // Puts the entry in place when `now` (the document's key after its extraction) is still
        // the key it began with; `error` is 0 for a document read whole, else its errno.
        bool Commit(const DocumentKey& now, int error);

    private:
        friend class DocumentTextCache;
        struct State;
        explicit Writer(std::unique_ptr<State> state);
        std::unique_ptr<State> state_;
    };
    // A writer for the entry of `key`; null when the cache is not written (off after a problem).
    std::unique_ptr<Writer> Begin(const DocumentKey& key);

    // The message about why writing was turned off, the first time it is asked for; else empty.
    std::string takeProblem();

    // The disk space the entries take, in bytes (scans the folder).
    std::uint64_t DiskSize() const;
    // Removes every entry. False when some could not be removed.
    bool Clear();

private:
    friend class Writer;
    std::string EntryPath(const DocumentKey& key) const;
    std::string Header(const DocumentKey& key) const;
    // Makes the folder (0700); false and the problem set when it cannot be.
    bool PrepareFolder();
    void Fail(const std::string& what, int error);
    // Called with each committed entry's disk size: removes the least recently used entries
    // once the limit is passed.
    void Committed(std::uint64_t bytes);
    void Trim();

    std::string folder_;
    mutable std::once_flag versionKnown_;
    mutable std::string version_;
    std::uint64_t limit_;
    std::atomic<bool> writable_{true};
    std::mutex mutex_; // guards what follows
    bool prepared_ = false;
    bool scanned_ = false;
    std::uint64_t total_ = 0;     // the entries' disk space as last counted plus what was added
    std::uint64_t sinceScan_ = 0; // added since the last count (other processes add too)
    std::string problem_;
    bool problemTaken_ = false;
};

} // namespace sorvane
