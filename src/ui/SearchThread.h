#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A search running on a thread of its own, and what it has to show the window.
//
// The window thread starts the run and takes its reports; it never waits for the run's thread.
// Reports gather in a mailbox under a lock that each side holds only to put in or take out, and
// the window empties it on a timer of its own while the run lasts (every 20 ms: the first row
// and every count show within that). Nothing of the run's thread reaches the window's event
// queue, so a run that is stopped or dropped goes on unwinding by itself, however long the kernel
// holds it, touches nothing of the window, and is never heard of again.

#include "engine/SearchRun.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// What a run reported since the window last looked.
struct SearchReport {
    std::int64_t collected = 0;  // the collection's running count
    bool collectionDone = false; // the collection ended (reported once)
    std::int64_t collectionCount = 0;
    // Files that passed since, in list order, as runs of neighbours: [first, end) each (a search
    // without keywords passes every file, one run in all).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> passed;
    std::size_t passedCount = 0;
    std::size_t tested = 0; // files tested so far
    bool finished = false;  // the run ended (reported once)
    bool completed = false; // ... at its end rather than stopped
};

class SearchThread {
public:
    // Starts `run` on a new thread; `stopped`: asked to stop before it begins, so it ends at its
    // first test of the stop flag.
    explicit SearchThread(std::shared_ptr<sorvane::SearchRun> run, bool stopped = false);
    // Stops the run and leaves it behind without waiting.
    ~SearchThread();
    SearchThread(const SearchThread&) = delete;
    SearchThread& operator=(const SearchThread&) = delete;

    // Asks the run to stop at its next test of the stop flag.
    void stop();
    // Everything reported since the last call.
    SearchReport take();
    sorvane::SearchRun& run() { return *run_; }

private:
    struct Mailbox;
    std::shared_ptr<sorvane::SearchRun> run_;
    std::shared_ptr<Mailbox> mailbox_;
};
