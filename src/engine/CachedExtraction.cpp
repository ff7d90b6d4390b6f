// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CachedExtraction.h"

#include <cerrno>

namespace sorvane {
namespace {

// The extractor's text to the sink and to a cache entry: the sink may be done long before the
// document is, the entry takes it all.
class CacheTee final : public extract::DocumentTextSink {
public:
    CacheTee(extract::DocumentTextSink& sink, DocumentTextCache::Writer& writer)
        : sink_(sink), writer_(writer) {}
    bool text(std::string_view piece) override {
        if (!sinkDone_)
            sinkDone_ = !sink_.text(piece);
        writing_ = writing_ && writer_.text(piece);
        return writing_ || !sinkDone_;
    }
    bool page(std::uint32_t number) override {
        if (!sinkDone_)
            sinkDone_ = !sink_.page(number);
        writing_ = writing_ && writer_.page(number);
        return writing_ || !sinkDone_;
    }
    bool stopRequested() const override { return sink_.stopRequested(); }
    bool sinkDone() const { return sinkDone_; }
    bool writing() const { return writing_; }

private:
    extract::DocumentTextSink& sink_;
    DocumentTextCache::Writer& writer_;
    bool sinkDone_ = false;
    bool writing_ = true;
};

// Unreadable for a reason the document gives, which the same extractor would find again.
bool OfTheDocument(int error) {
    switch (error) {
    case EBADMSG: // malformed
    case EACCES:  // locked by a password
    case ETIME:   // past its time
    case ENOMEM:  // past its memory
    case EFBIG:   // past its text
    case EIO:     // the extractor crashed on it
        return true;
    default:
        return false;
    }
}

extract::ExtractOutcome Uncached(int fd, extract::DocumentKind kind,
                                 extract::DocumentExtractor& extractor,
                                 extract::DocumentTextSink& sink, int& error) {
    const extract::ExtractOutcome outcome = extractor.Extract(fd, kind, sink);
    error = outcome == extract::ExtractOutcome::Unreadable ? extractor.error() : 0;
    return outcome;
}

} // namespace

extract::ExtractOutcome ExtractDocumentText(int fd, extract::DocumentKind kind,
                                            extract::DocumentExtractor& extractor,
                                            DocumentTextCache* cache,
                                            extract::DocumentTextSink& sink, int& error) {
    error = 0;
    // Entries hold what the usual limits give; other limits (tests) read afresh.
    const std::optional<DocumentKey> key = cache && extractor.limits() == extract::DocumentLimits{}
                                               ? DocumentKey::Of(fd)
                                               : std::nullopt;
    if (!key)
        return Uncached(fd, kind, extractor, sink, error);
    if (const auto kept = cache->Replay(*key, sink)) {
        error = kept->error;
        return kept->outcome;
    }
    const std::unique_ptr<DocumentTextCache::Writer> writer = cache->Begin(*key);
    if (!writer)
        return Uncached(fd, kind, extractor, sink, error);
    CacheTee tee(sink, *writer);
    extract::ExtractOutcome outcome = extractor.Extract(fd, kind, tee);
    error = outcome == extract::ExtractOutcome::Unreadable ? extractor.error() : 0;
    const bool whole = outcome == extract::ExtractOutcome::Read ||
                       (outcome == extract::ExtractOutcome::Unreadable && OfTheDocument(error));
    if (whole && tee.writing())
        if (const std::optional<DocumentKey> now = DocumentKey::Of(fd))
            writer->Commit(*now, error);
    if (tee.sinkDone() && outcome != extract::ExtractOutcome::Stopped) {
        // What the extractor alone would have said: the sink had what it needed.
        error = 0;
        outcome = extract::ExtractOutcome::SinkDone;
    }
    return outcome;
}

} // namespace sorvane
