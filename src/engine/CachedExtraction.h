#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A document's text from the cache when it holds the document as it is now, else from the
// extractor, kept in the cache for the next time.
//
// On a miss the document is extracted whole even when the sink needs no more, so that the entry
// serves the next search, whatever its keywords; what the sink and the caller see is what the
// extractor alone would give them (SinkDone once the sink needed no more). The entry is kept only
// when the key taken from `fd` before the extraction is still its key after it (a file changed
// meanwhile is read, not kept), and only for a document read whole or unreadable for a reason of
// its own (malformed, locked, past a limit, crashing the extractor); never for a stopped one or
// one whose extractor could not be started. An extractor with other limits than the usual ones
// (DocumentLimits{}) reads afresh and keeps nothing.

#include "engine/DocumentTextCache.h"
#include "extract/DocumentExtractor.h"

namespace sorvane {

// The text of the document of `kind` open at `fd` to `sink`, as extractor.Extract() gives it;
// `error` is set to the errno of an Unreadable outcome, else 0. A null `cache`: the extractor
// alone.
extract::ExtractOutcome ExtractDocumentText(int fd, extract::DocumentKind kind,
                                            extract::DocumentExtractor& extractor,
                                            DocumentTextCache* cache,
                                            extract::DocumentTextSink& sink, int& error);

} // namespace sorvane
