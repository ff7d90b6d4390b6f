#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A document's text for whoever shows it (the viewer, the matching lines): the text a reader sees
// in a PDF, Office, OpenDocument or EPUB file, as UTF-8, each page of a PDF beginning with a line
// of its own, PageLine(n): "—— 第 3 页 ——". Those lines count as lines of the text, but hold no
// match: the search's keyword test never sees them.
//
// The text comes from sorvane-extract under the search's limits (DocumentLimits), through a
// process kept by the calling thread (started at its first document, ended with the thread).
// Call from any thread but the window's: a document can take seconds.

#include "engine/ContentReading.h"
#include "engine/SearchHooks.h"

#include <cstdint>
#include <string>

namespace sorvane {

enum class DocumentTextOutcome {
    NotDocument, // the file's content says it is no document: read its bytes as before
    Read,        // the whole text went to the sink
    SinkDone,    // the sink needed no more
    Unreadable,  // `error` says why (DocumentExtractor::Extract's errno values); text given
                 // before that point went to the sink
    Stopped,     // hooks.stopRequested()
};

// A sink told where each page of a PDF begins, where any other sink is given its page line.
class PagedTextSink : public TextSink {
public:
    // Page `number` (from 1) begins: PageLine(number) stands here in the text the viewer shows.
    // False when no more text is needed.
    virtual bool page(std::uint32_t number) = 0;
};

// The text of the regular file open at `fd` (which stays the caller's; its offset may move),
// when it is a document.
// With a `cache`, the text kept there from an earlier read, or kept there for the next.
DocumentTextOutcome ReadDocumentText(int fd, TextSink& sink, SearchHooks& hooks,
                                     int* error = nullptr, DocumentTextCache* cache = nullptr);
DocumentTextOutcome ReadDocumentText(int fd, PagedTextSink& sink, SearchHooks& hooks,
                                     int* error = nullptr, DocumentTextCache* cache = nullptr);

// The same for the file at `path`, opened as the search opens files (regular files only).
// NotDocument also for a file that could not be opened; `error` then says why.
DocumentTextOutcome ReadDocumentText(const std::string& path, TextSink& sink, SearchHooks& hooks,
                                     int* error = nullptr, DocumentTextCache* cache = nullptr);

// The document's text in a new file held in memory (memfd_create(2)), its offset at 0, for readers
// of files. -1 when the file is no document, could not be read (`error` set) or was stopped.
int DocumentTextFile(int fd, SearchHooks& hooks, DocumentTextOutcome* outcome = nullptr,
                     int* error = nullptr, DocumentTextCache* cache = nullptr);

} // namespace sorvane
