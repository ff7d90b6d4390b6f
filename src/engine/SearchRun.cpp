// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/SearchRun.h"

#include "engine/ContentPrefetch.h"
#include "engine/KeywordMatching.h"

#include <optional>

namespace sorvane {

SearchRun::SearchRun(SearchInputs inputs)
    : inputs_(std::move(inputs)), relation_(inputs_.relation) {
    patternText_ = IsBlank(inputs_.patterns) ? std::string(1, '*') : LowerAscii(inputs_.patterns);
    const std::string keywordText = LowerAscii(inputs_.keywords);
    keywordsBlank_ = IsBlank(keywordText);
    SplitList(keywordText, keywords_);
}

bool SearchRun::Run(SearchSink& sink) {
    CollectOptions collect;
    collect.patterns = patternText_;
    collect.depth = inputs_.depth;
    collect.sizes = inputs_.sizes;
    collect.filters = inputs_.filters;
    // The reference is taken before collection so that the readers see the same list that
    // CollectFiles fills.
    const FileList& files = *files_;
    std::optional<ContentPrefetch> contents;
    // With no keywords no content is read, and every collected file passes at the test below.
    if (!keywords_.empty()) {
        // The readers begin with the files collected so far while the walk goes on.
        PrefetchOptions options;
        options.threads = inputs_.threads;
        options.relation = relation();
        options.growing = true;
        options.documents = inputs_.documents;
        options.documentLimits = inputs_.documentLimits;
        options.documentCache = inputs_.documentCache.get();
        contents.emplace(files, keywords_, std::move(options));
        // Through this listener the readers learn of each file as it is collected, so reading
        // overlaps the walk.
        collect.listener = &*contents;
    }
    collected_ = CollectFiles(inputs_.folder, collect, *files_, sink);
    // Called only after CollectFiles returns, when the list holds every collected file.
    if (contents)
        contents->Complete();
    sink.collectionDone(collected_);

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (inputs_.beforeTest)
            inputs_.beforeTest(i);
        if (sink.stopRequested())
            return false;
        // The count is reported before the test, so it includes the file being tested.
        sink.tested(i + 1);
        // The relation is read for every file: a change during the run applies from here on.
        const bool passes = !contents || contents->test(i, relation(), sink) == FileVerdict::Passes;
        // A stop seen during the test ends the run before the file can count as passed.
        if (contents && contents->stopping())
            return false;
        if (passes) {
            ++listed_;
            sink.passed(i);
        }
    }
    // A stop that comes after the last file's test still makes the run return false.
    return !sink.stopRequested();
}

} // namespace sorvane
