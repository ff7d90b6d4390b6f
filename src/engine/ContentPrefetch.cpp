// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ContentPrefetch.h"

#include "engine/CaselessSearch.h"
#include "engine/ContentReading.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace sorvane {
namespace {

platform::Listed ListedAs(const FileList& files, std::size_t index) {
    return files.listedRegular(index) ? platform::Listed::Regular : platform::Listed::Unknown;
}

// A result costs 16 bytes (1 MiB for the whole look-ahead), so the bound is set by time rather
// than by memory: while a large file or the window's messages hold the caller, the other workers
// go on with the small files after it, tens of thousands of them while one file of 200 MB is read.
constexpr std::size_t kDefaultLookAhead = 65536;

// The caller is woken when this many results lie ready, or when its wait step ends: on two cores
// every wake-up takes one from a worker, so few are better, and a result waits for the caller no
// longer than the wait step whatever the batch.
constexpr std::size_t kMostBatch = 512;

// How long the caller waits for a file before it tests the stop flag again.
constexpr auto kWaitStep = std::chrono::milliseconds(5);

} // namespace

// A worker's hooks: it stops with the whole search.
class ContentPrefetch::WorkerHooks final : public SearchHooks {
public:
    WorkerHooks(const ContentPrefetch& owner, std::size_t index) : owner_(owner), index_(index) {}
    bool stopRequested() const override {
        if (owner_.options_.pieceRead)
            owner_.options_.pieceRead(index_);
        return owner_.stopping();
    }

private:
    const ContentPrefetch& owner_;
    std::size_t index_;
};

ContentPrefetch::ContentPrefetch(const FileList& files, const TextList& keywords,
                                 PrefetchOptions options)
    : files_(files), keywords_(keywords), options_(std::move(options)),
      relationHint_(options_.relation) {
    static_assert(sizeof(Slot) <= 16, "the look-ahead's memory is counted at 16 bytes a file");
    for (const std::string& keyword : keywords) {
        if (keyword.empty())
            emptyKeyword_ = true;
        else if (!CaselessFinder(keyword).possible())
            capitalKeyword_ = true;
        else
            scanned_.push_back(keyword);
    }
    unsigned threads = options_.threads;
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    lookAhead_ = options_.lookAhead > 0 ? options_.lookAhead : kDefaultLookAhead;
    available_ = files_.size();
    complete_ = !options_.growing;
    if (complete_) {
        threads = static_cast<unsigned>(std::min<std::size_t>(threads, files_.size()));
        lookAhead_ = std::min(lookAhead_, std::max<std::size_t>(files_.size(), 1));
    }
    batch_ = std::clamp<std::size_t>(lookAhead_ / 2, 1, kMostBatch);
    // With nothing to look for in the text, the result needs no reading at all.
    if (threads > 1 && !scanned_.empty()) {
        slots_.resize(lookAhead_);
        workersWanted_ = threads;
        // A growing list has its workers started as its files come: never more than files.
        StartWorkers(std::min<std::size_t>(threads, available_));
    }
}

ContentPrefetch::~ContentPrefetch() {
    stop();
    for (std::thread& worker : workers_)
        worker.join();
}

void ContentPrefetch::StartWorkers(std::size_t upTo) {
    try {
        while (workers_.size() < upTo)
            workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // As many workers as the system gives; with none the caller tests every file itself.
        workersWanted_ = static_cast<unsigned>(workers_.size());
    }
}

void ContentPrefetch::BeginAppend() {
    mutex_.lock();
}

void ContentPrefetch::EndAppend(std::size_t count) {
    available_ = count;
    // Starved workers are woken for a batch of files rather than for each folder.
    const bool wake = starved_ > 0 && available_ >= begun_ + batch_;
    mutex_.unlock();
    if (workers_.size() < workersWanted_ && workers_.size() < count)
        StartWorkers(std::min<std::size_t>(workersWanted_, count));
    if (wake)
        room_.notify_all();
}

void ContentPrefetch::Complete() {
    {
        std::lock_guard lock(mutex_);
        available_ = files_.size();
        complete_ = true;
    }
    room_.notify_all();
}

void ContentPrefetch::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
    }
    room_.notify_all();
}

unsigned ContentPrefetch::threads() const {
    return workers_.empty() ? 1 : static_cast<unsigned>(workers_.size());
}

bool ContentPrefetch::IsDone(const Slot& slot, std::size_t index) {
    return slot.index == index &&
           (slot.state == Slot::State::Read || slot.state == Slot::State::Failed);
}

bool ContentPrefetch::idle() const {
    if (workers_.empty())
        return true;
    std::lock_guard lock(mutex_);
    return reading_ == 0 &&
           (stopping() || begun_ >= available_ || begun_ >= next_ + lookAhead_ || held_);
}

void ContentPrefetch::Work() {
    platform::NearbyOpener opener;
    std::string path; // the file's path, its memory kept from file to file
    KeywordScanner scanner(kRelationAll, scanned_);
    // Its process starts with the thread's first document and ends with the thread.
    std::unique_ptr<extract::DocumentExtractor> extractor;
    if (options_.documents)
        extractor = std::make_unique<extract::DocumentExtractor>(options_.documentLimits);
    std::unique_lock lock(mutex_);
    Slot result; // the file just read, handed over when the next one is taken
    for (;;) {
        if (result.state != Slot::State::Empty) {
            // The slot is still this file's: the caller moves past a file only once it is read.
            slots_[result.index % lookAhead_] = result;
            --reading_;
            while (done_ < begun_ && IsDone(slots_[done_ % lookAhead_], done_))
                ++done_;
            if (callerWaiting_ && done_ >= wakeAt_)
                ready_.notify_one();
        }
        while (!stopping() && !(complete_ && begun_ >= available_)) {
            const bool room = !held_ && begun_ < next_ + lookAhead_;
            if (room && begun_ < available_)
                break;
            held_ = !room;
            ++waiting_;
            starved_ += room;
            room_.wait(lock);
            starved_ -= room;
            --waiting_;
        }
        if (stopping() || begun_ >= available_)
            break;
        const std::size_t index = begun_++;
        slots_[index % lookAhead_] = Slot{index, Slot::State::Reading};
        ++reading_;
        const int relationHint = relationHint_;
        // The list may be growing: it is read only under the lock.
        files_.FullPathInto(index, path);
        const platform::Listed listed = ListedAs(files_, index);
        opener.expectFolder(files_.folderStamp(index));
        lock.unlock();

        result = Slot{index, Slot::State::Failed};
        try {
            Scan(index, opener, path, listed, scanner, extractor.get(), relationHint, result);
        } catch (...) {
            result.state = Slot::State::Failed; // the caller tests this file itself
        }
        lock.lock();
    }
}

void ContentPrefetch::Scan(std::size_t index, platform::NearbyOpener& opener,
                           const std::string& path, platform::Listed listed,
                           KeywordScanner& scanner, extract::DocumentExtractor* extractor,
                           int relationHint, Slot& result) {
    if (options_.fileBegun)
        options_.fileBegun(index);
    // Under "all" the scan goes on until every keyword is found or one is missing from the whole
    // text. Under any other relation it ends at the first; should the caller then ask under the
    // other relation than the scan had, and the scan ended early, it reads that file again itself.
    scanner.reset(relationHint == kRelationAll ? kRelationAll : kRelationAny);
    WorkerHooks hooks(*this, index);
    const ReadOutcome outcome =
        ReadFileText(opener, path, scanner, hooks, options_.pieceSize, &result.error, listed,
                     {extractor, false, options_.documentCache});
    if (outcome == ReadOutcome::Stopped) {
        result.state = Slot::State::Failed;
        return;
    }
    result.state = Slot::State::Read;
    result.anyFound = scanner.anyFound();
    result.allFound = scanner.allFound();
    result.missing = scanner.missingFound();
    result.complete = (outcome == ReadOutcome::Ended && !result.missing) || result.allFound;
}

FileVerdict ContentPrefetch::test(std::size_t index, int relation, SearchHooks& hooks) {
    int error = 0;
    const FileVerdict verdict = Verdict(index, relation, hooks, error);
    if (error != 0)
        hooks.unreadable(files_.fullPath(index), error);
    if (verdict == FileVerdict::Stopped)
        stop();
    return verdict;
}

FileVerdict ContentPrefetch::Verdict(std::size_t index, int relation, SearchHooks& hooks,
                                     int& error) {
    if (stopping())
        return FileVerdict::Stopped;
    if (workers_.empty() || index != next_) {
        // A file asked for out of order has no slot: it is tested here, which is always right.
        return TestHere(index, relation, hooks, error);
    }

    std::unique_lock lock(mutex_);
    relationHint_ = relation;
    if (done_ <= index) {
        // Woken for a batch of files rather than for each: the workers hand results over
        // without a switch of threads per file.
        wakeAt_ = std::min(index + batch_, files_.size());
        auto batchReady = [&] { return done_ >= wakeAt_; };
        while (done_ <= index) {
            if (hooks.stopRequested()) {
                lock.unlock();
                stop();
                return FileVerdict::Stopped;
            }
            callerWaiting_ = true;
            ready_.wait_for(lock, kWaitStep, batchReady);
            callerWaiting_ = false;
            if (stopping())
                return FileVerdict::Stopped;
        }
    }
    const Slot found = slots_[index % lookAhead_];
    next_ = index + 1;
    // Held workers go on once a batch of files is free, not for each file.
    if (held_ && next_ + lookAhead_ >= begun_ + batch_) {
        held_ = false;
        if (waiting_ > 0)
            room_.notify_all();
    }
    lock.unlock();
    return Judge(found, index, relation, hooks, error);
}

FileVerdict ContentPrefetch::Judge(const Slot& slot, std::size_t index, int relation,
                                   SearchHooks& hooks, int& error) {
    if (slot.state == Slot::State::Failed)
        return TestHere(index, relation, hooks, error);
    error = slot.error;
    if (relation != kRelationAll) {
        if (emptyKeyword_ || slot.anyFound)
            return FileVerdict::Passes;
        if (!slot.missing)
            return FileVerdict::Fails;
        // Read under "all" before the relation changed: the worker stopped at a missing keyword
        // without looking for the others.
        return TestHere(index, relation, hooks, error);
    }
    if (capitalKeyword_)
        return FileVerdict::Fails;
    if (slot.allFound)
        return FileVerdict::Passes;
    if (slot.complete || slot.missing)
        return FileVerdict::Fails;
    // Read under "any" before the relation changed: the worker stopped at the first keyword.
    return TestHere(index, relation, hooks, error);
}

FileVerdict ContentPrefetch::TestHere(std::size_t index, int relation, SearchHooks& hooks,
                                      int& error) {
    if (!callerScanner_)
        callerScanner_ = std::make_unique<KeywordScanner>(relation, keywords_);
    callerScanner_->reset(relation);
    if (options_.documents && !callerExtractor_)
        callerExtractor_ = std::make_unique<extract::DocumentExtractor>(options_.documentLimits);
    files_.FullPathInto(index, callerPath_);
    callerOpener_.expectFolder(files_.folderStamp(index));
    if (MatchFileKeywordsWith(*callerScanner_, callerPath_, hooks, options_.pieceSize,
                              &callerOpener_, &error, ListedAs(files_, index),
                              {callerExtractor_.get(), false, options_.documentCache}))
        return FileVerdict::Passes;
    // A stop between two pieces ends the reading without a result.
    return hooks.stopRequested() ? FileVerdict::Stopped : FileVerdict::Fails;
}

} // namespace sorvane
