#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of one file that hold a keyword, looked for on a thread of their own for the pane
// under the result list (FindMatchingLines), and handed to the window in batches.
//
// The window starts a lookup when a row becomes current and stops it when another does; it takes
// what the lookup found on a timer of its own and never waits for the thread. A lookup stopped or
// held in the kernel (a dead network mount) goes on by itself, touches nothing of the window and
// is never heard of again.

#include "engine/MatchingLines.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One keyword occurrence in a shown line: `length` units from `start`, of keyword `keyword`.
struct MatchRun {
    int start = 0;
    int length = 0;
    int keyword = 0;
    bool operator==(const MatchRun&) const = default;
};

// A matching line as the pane shows it: a long line cut around its first occurrence.
struct ShownMatchLine {
    std::uint64_t number = 0;   // from 1, in the text the viewer shows
    std::uint32_t page = 0;     // the PDF page holding it, from 1; 0 in text without pages
    std::uint64_t pageLine = 0; // its number within the page, from 1
    QString text;
    std::vector<MatchRun> runs; // in the order the rule applies them
};

// What a lookup found since the window last looked.
struct MatchLinesReport {
    std::vector<ShownMatchLine> lines;
    bool finished = false; // the lookup ended (reported once)
    sorvane::MatchingLinesResult result;
};

class MatchLineLookup {
public:
    // Lines handed to the window; those after them are only counted.
    static constexpr std::uint64_t kShownLines = 1000;
    // Units of a line kept around its first occurrence.
    static constexpr int kShownUnits = 240;

    // Starts looking for the lines of `path` holding `keywords` (UTF-16) on a new thread; a file
    // modified after `unchangedSince` (nanoseconds since the epoch) is reported as changed. With
    // `documents`, a document's lines are those of its text, kept in `cache` (when given) or read
    // from there.
    static std::shared_ptr<MatchLineLookup>
    Start(std::string path, std::vector<std::u16string> keywords, std::int64_t unchangedSince,
          bool documents, std::shared_ptr<sorvane::DocumentTextCache> cache = nullptr);

    // Asks the thread to stop; never waits for it.
    void Stop() { stop_.store(true, std::memory_order_relaxed); }
    // Everything found since the last call.
    MatchLinesReport Take();

    // A watcher for tests: called on the lookup's thread before it reads the file, where a read
    // held in the kernel would hold it. Lookups started later see a change.
    static inline std::function<void(const std::string& path)> beforeRead;

    // `line` as the pane shows it: a line longer than `units` is cut to about that many units
    // around its first occurrence, with "…" at each end that was cut; the runs follow the cut.
    static ShownMatchLine Shown(const sorvane::MatchingLine& line, int units = kShownUnits);

private:
    struct Sink;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    MatchLinesReport report_; // guarded by mutex_

    void Run(const std::string& path, const std::vector<std::u16string>& keywords,
             std::int64_t unchangedSince, bool documents, sorvane::DocumentTextCache* cache);
};
