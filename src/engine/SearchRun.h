#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// One search, from the inputs as the user typed them to the files that pass: the one recipe that
// the window and sorvane-find both run.
//
// The inputs are cleaned as the search has always done: the pattern and keyword texts lowercased
// (ASCII letters only), "*" for a blank pattern text, the keyword text split at commas; the folder
// is used as typed. Run() collects the files whose names match (all of them first, as their count
// is shown before any file's result), then tests each file's content in list order, and reports
// to a sink as it goes. Worker threads read the contents ahead, beginning with the files already
// collected while the walk goes on.

#include "engine/DocumentTextCache.h"
#include "engine/FileCollection.h"
#include "engine/FileList.h"
#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"
#include "extract/DocumentExtractor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sorvane {

struct SearchInputs {
    std::string folder;   // searched as given
    std::string patterns; // as typed: "*.txt,*.jsp,*abc*"
    std::string keywords; // as typed: "k1,k2"; blank: every collected file passes
    int relation = 0;     // kRelationAll or kRelationAny, until setRelation() changes it
    int depth = 0;        // 0: no limit; 1: the folder alone; 2: one level of sub-folders...
    unsigned threads = 0; // content readers; 0: one per core; 1: everything on the run's thread
    FileSizes sizes = FileSizes::Later;
    FileFilters filters; // folders and files left out, size and time bounds; none: every file
    // Documents (PDF, Office, OpenDocument, EPUB) are tested on their text; false: on their bytes.
    bool documents = true;
    extract::DocumentLimits documentLimits;
    // Documents' text kept from earlier searches, and kept for later ones; null: read afresh.
    std::shared_ptr<DocumentTextCache> documentCache;
    // A watcher for tests: called on the run's thread before it reads the relation and tests
    // file `index`, where a read held in the kernel would hold the run.
    std::function<void(std::size_t index)> beforeTest;
};

// What a running search reports to whoever runs it. Called on the thread that runs the search;
// the search stops as soon as stopRequested() says so.
struct SearchSink : SearchHooks {
    // The collection ended with `count` files (fewer than found, when stopped).
    virtual void collectionDone(std::int64_t count) { (void)count; }
    // Files taken so far, before each file's test: the count includes the file being tested.
    virtual void tested(std::size_t count) { (void)count; }
    // File `index` of files() passed; files pass in list order.
    virtual void passed(std::size_t index) { (void)index; }
};

class SearchRun {
public:
    explicit SearchRun(SearchInputs inputs);

    // The keyword text is blank after trimming (a text of blanks still makes one keyword of them).
    bool keywordsBlank() const { return keywordsBlank_; }
    const TextList& keywords() const { return keywords_; }
    const std::string& root() const { return inputs_.folder; }
    // Whether documents are tested on their text.
    bool documents() const { return inputs_.documents; }
    // The collected files; complete once collectionDone() was reported.
    const std::shared_ptr<FileList>& files() const { return files_; }

    // The relation applied from the next file on (any thread may call it).
    void setRelation(int relation) { relation_.store(relation, std::memory_order_relaxed); }
    int relation() const { return relation_.load(std::memory_order_relaxed); }

    // The whole search, on the calling thread. Returns true when it ran to its end, false when
    // sink.stopRequested() ended it.
    bool Run(SearchSink& sink);

    std::int64_t collectedCount() const { return collected_; }
    std::int64_t listedCount() const { return listed_; }

private:
    SearchInputs inputs_;
    std::string patternText_; // lowercased; "*" for a blank text
    TextList keywords_;
    bool keywordsBlank_ = false;
    std::atomic<int> relation_;
    std::shared_ptr<FileList> files_ = std::make_shared<FileList>();
    std::int64_t collected_ = 0;
    std::int64_t listed_ = 0;
};

} // namespace sorvane
