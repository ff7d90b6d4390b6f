// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MatchLineLookup.h"

#include "platform/ThreadPriority.h"

#include <algorithm>
#include <exception>
#include <thread>

using namespace sorvane;

struct MatchLineLookup::Sink final : SearchHooks, MatchingLineSink {
    explicit Sink(MatchLineLookup& lookup) : lookup(lookup) {}
    bool stopRequested() const override { return lookup.stop_.load(std::memory_order_relaxed); }
    bool line(MatchingLine& line) override {
        ShownMatchLine shown = Shown(line);
        const std::lock_guard lock(lookup.mutex_);
        lookup.report_.lines.push_back(std::move(shown));
        return !stopRequested();
    }
    MatchLineLookup& lookup;
};

std::shared_ptr<MatchLineLookup>
MatchLineLookup::Start(std::string path, std::vector<std::u16string> keywords,
                       std::int64_t unchangedSince, bool documents,
                       std::shared_ptr<sorvane::DocumentTextCache> cache) {
    auto lookup = std::make_shared<MatchLineLookup>();
    // Detached: a read held in the kernel never holds the window. The thread keeps the lookup
    // alive as long as it needs it.
    // The watcher is copied here, on the window's thread, which alone sets it.
    std::thread([lookup, path = std::move(path), keywords = std::move(keywords), unchangedSince,
                 documents, cache = std::move(cache), watcher = beforeRead] {
        if (watcher)
            watcher(path);
        lookup->Run(path, keywords, unchangedSince, documents, cache.get());
    }).detach();
    return lookup;
}

void MatchLineLookup::Run(const std::string& path, const std::vector<std::u16string>& keywords,
                          std::int64_t unchangedSince, bool documents,
                          sorvane::DocumentTextCache* cache) {
    sorvane::platform::LowerThreadPriority();
    MatchingLinesResult result;
    try {
        Sink sink(*this);
        MatchingLinesOptions options;
        options.limit = kShownLines;
        options.unchangedSince = unchangedSince;
        options.documents = documents;
        options.documentCache = cache;
        // The pane shows a few hundred units of a line: parts of a megabyte are plenty.
        options.maxLineBytes = std::size_t{1} << 20;
        if (!sink.stopRequested())
            result = FindMatchingLines(path, keywords, sink, sink, options);
        else
            result.outcome = MatchingLinesResult::Stopped;
    } catch (const std::exception&) {
        // Out of memory and the like: the file counts as one that could not be read.
        result.outcome = MatchingLinesResult::Failed;
    }
    const std::lock_guard lock(mutex_);
    report_.finished = true;
    report_.result = result;
}

MatchLinesReport MatchLineLookup::Take() {
    MatchLinesReport taken;
    const std::lock_guard lock(mutex_);
    std::swap(taken, report_);
    return taken;
}

ShownMatchLine MatchLineLookup::Shown(const MatchingLine& line, int units) {
    ShownMatchLine shown;
    shown.number = line.number;
    shown.page = line.page;
    shown.pageLine = line.pageLine;
    const int size = static_cast<int>(line.text.size());
    int from = 0;
    int to = size;
    if (size > units) {
        int first = size;
        for (const Highlight& h : line.hits)
            first = std::min(first, h.start);
        // A quarter of the room before the first occurrence, the rest after it.
        from = std::clamp(first - units / 4, 0, size - units);
        to = from + units;
    }
    const QString ellipsis = QStringLiteral("…");
    if (from > 0)
        shown.text = ellipsis;
    const int shift = static_cast<int>(shown.text.size()) - from;
    shown.text += QString::fromUtf16(line.text.data() + from, to - from);
    if (to < size)
        shown.text += ellipsis;
    for (const Highlight& h : line.hits) {
        const int start = std::max(h.start, from);
        const int end = std::min(h.start + h.length, to);
        if (start < end)
            shown.runs.push_back({start + shift, end - start, h.keyword});
    }
    return shown;
}
