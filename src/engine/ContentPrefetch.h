#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The keyword test of a whole file list, with worker threads that read the files ahead of the
// caller while the caller takes the results in list order.
//
// The workers take the files in list order and record, for each, whether one keyword and whether
// every keyword occurs in its content (read as MatchFileKeywords reads it). The caller asks for
// file 0, then 1, 2, ... and the relation is applied at that moment, so a relation changed during
// a run holds for every file asked for after the change. No worker begins a file more than
// lookAhead() places past the one the caller has yet to take (having reached that, they go on once
// a batch of at most half the look-ahead is free again), and each reads through its own buffer of
// one piece: memory grows neither with the sizes of the files nor with their number.
//
// With one thread nothing runs in the background: each file is tested on the caller's thread when
// it is asked for, exactly as MatchFileKeywords does.
//
// With options.growing the list is still being collected: handed to the collection (run on the
// caller's thread) as its listener, the prefetch starts its workers as files come, no more than
// there are files, and lets them begin each file once the collection has appended it, so reading
// overlaps the walk; Complete() says the list is whole, and test() is asked only after it.

#include "engine/DocumentTextCache.h"
#include "engine/FileCollection.h"
#include "engine/FileList.h"
#include "engine/KeywordMatching.h"
#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"
#include "extract/DocumentExtractor.h"
#include "platform/PathOpen.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane {

struct PrefetchOptions {
    unsigned threads = 0;      // worker threads; 0: one per core. 1: no worker at all
    std::size_t lookAhead = 0; // files a worker may begin past the caller's; 0: the default
    std::size_t pieceSize = kTextPieceSize;
    int relation = kRelationAll; // the relation the caller is expected to ask under, at first
    // The list is still being collected, with this prefetch as the collection's listener.
    bool growing = false;
    // Documents are tested on their text, each thread running its own sorvane-extract.
    bool documents = false;
    extract::DocumentLimits documentLimits;
    DocumentTextCache* documentCache = nullptr; // documents' text kept from earlier searches
    // Watchers for tests and benchmarks, called on a worker thread: when it begins file `index`,
    // and between two pieces it read of that file, as it tests the stop flag.
    std::function<void(std::size_t index)> fileBegun;
    std::function<void(std::size_t index)> pieceRead;
};

enum class FileVerdict {
    Passes,
    Fails,
    Stopped, // the caller's hooks asked to stop before the file's result was known
};

class ContentPrefetch final : public CollectionListener {
public:
    // `files` and `keywords` (lowercased, as the run makes them) are only read, and must outlive
    // this object unchanged (the files' sizes aside). The workers start at once.
    ContentPrefetch(const FileList& files, const TextList& keywords, PrefetchOptions options = {});
    // Stops the workers and waits for them; each leaves its file at the next piece.
    ~ContentPrefetch() override;
    ContentPrefetch(const ContentPrefetch&) = delete;
    ContentPrefetch& operator=(const ContentPrefetch&) = delete;

    // The keyword test of files[index] under `relation`, with MatchKeywords' rule: kRelationAll
    // needs every keyword, any other value one. A file that could not be read fails, and is
    // reported to hooks.unreadable() first. Indices are asked for in list order, 0, 1, 2...,
    // each once. Until the result is known it waits in short steps and tests
    // hooks.stopRequested() between them; when it says so, it stops the workers and gives Stopped
    // at once, then and for every later call.
    FileVerdict test(std::size_t index, int relation, SearchHooks& hooks);

    // The collection appends between these (options.growing): the workers take no file meanwhile.
    void BeginAppend() override;
    void EndAppend(std::size_t count) override;
    // The collection has ended: the list is whole.
    void Complete();

    // Makes the workers leave their files at the next piece; test() gives Stopped from now on.
    void stop();
    bool stopping() const { return stop_.load(std::memory_order_relaxed); }

    // Worker threads running, or 1 when the files are tested on the caller's thread.
    unsigned threads() const;
    std::size_t lookAhead() const { return lookAhead_; }
    // True when no worker is reading a file and none may begin one before the caller takes a
    // result, or no file is left (tests).
    bool idle() const;

private:
    // What a worker learnt of one file.
    struct Slot {
        enum class State : unsigned char { Empty, Reading, Read, Failed };
        std::size_t index = static_cast<std::size_t>(-1); // the file it holds
        State state = State::Empty;
        bool anyFound : 1 = false;
        bool allFound : 1 = false;
        bool complete : 1 = false; // the scan did not end early at the first keyword
        bool missing : 1 = false;  // under "all", ended at a keyword missing from the whole text
        int error = 0;         // why the file could not be read (errno), or 0
    };
    class WorkerHooks;

    static bool IsDone(const Slot& slot, std::size_t index);
    // Starts workers until `upTo` run, or as many as the system gives.
    void StartWorkers(std::size_t upTo);
    void Work();
    void Scan(std::size_t index, platform::NearbyOpener& opener, const std::string& path,
              platform::Listed listed, KeywordScanner& scanner,
              extract::DocumentExtractor* extractor, int relationHint, Slot& result);
    FileVerdict Judge(const Slot& slot, std::size_t index, int relation, SearchHooks& hooks,
                      int& error);
    FileVerdict TestHere(std::size_t index, int relation, SearchHooks& hooks, int& error);
    // test() without its reports; `error` is set to why the file could not be read, or 0.
    FileVerdict Verdict(std::size_t index, int relation, SearchHooks& hooks, int& error);

    const FileList& files_;
    const TextList& keywords_;
    PrefetchOptions options_;
    TextList scanned_;            // the keywords a file's text can hold: not empty, no capital
    bool emptyKeyword_ = false;   // found in every text
    bool capitalKeyword_ = false; // found in no folded text
    std::size_t lookAhead_ = 1;
    // What the caller's thread tests files with, prepared at its first file.
    platform::NearbyOpener callerOpener_;
    std::unique_ptr<KeywordScanner> callerScanner_;
    std::unique_ptr<extract::DocumentExtractor> callerExtractor_;
    std::string callerPath_;

    mutable std::mutex mutex_;
    std::condition_variable room_;  // workers wait here for the caller to take a result
    std::condition_variable ready_; // the caller waits here for its file
    std::vector<Slot> slots_;       // file i in slots_[i % lookAhead_]
    std::size_t next_ = 0;          // the file the caller takes next; those before are done with
    std::size_t available_ = 0;     // files the collection has appended so far
    bool complete_ = true;          // the collection has ended
    std::size_t begun_ = 0;         // the next file a worker begins
    std::size_t done_ = 0;          // files from next_ up to here are read
    std::size_t wakeAt_ = 0;        // the caller waits for done_ to reach this
    std::size_t batch_ = 1;
    int relationHint_;
    unsigned reading_ = 0; // workers inside a file
    unsigned waiting_ = 0; // workers waiting for room or for files
    unsigned starved_ = 0; // of them, those waiting for files only
    bool held_ = false;    // the workers reached the look-ahead: they wait for a batch of room
    bool callerWaiting_ = false;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_; // changed on the caller's thread only
    unsigned workersWanted_ = 0;       // workers to run once there are files enough
};

} // namespace sorvane
