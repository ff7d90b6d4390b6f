// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/DocumentText.h"

#include "engine/CachedExtraction.h"
#include "extract/DocumentExtractor.h"
#include "extract/DocumentKind.h"
#include "platform/RegularFileOpen.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {
namespace {

// The calling thread's extractor process.
extract::DocumentExtractor& ThreadExtractor() {
    // One extractor per thread, built on the thread's first document and destroyed when the thread
    // ends, so reads on different threads never share it.
    thread_local extract::DocumentExtractor extractor;
    return extractor;
}

// Hands the text to `sink`, and the page starts to `pages`, or as page lines when there is none.
class PagedText final : public extract::DocumentTextSink {
public:
    PagedText(TextSink& sink, PagedTextSink* pages, SearchHooks& hooks)
        : sink_(sink), pages_(pages), hooks_(hooks) {}
    bool text(std::string_view piece) override { return sink_.text(piece); }
    // With a PagedTextSink the page start is reported as a call and no marker bytes enter the
    // text; otherwise PageLine(number) is written inline, so a plain sink sees the page line as
    // ordinary text.
    bool page(std::uint32_t number) override {
        return pages_ ? pages_->page(number) : sink_.text(PageLine(number));
    }
    bool stopRequested() const override { return hooks_.stopRequested(); }

private:
    TextSink& sink_;
    PagedTextSink* pages_;
    SearchHooks& hooks_;
};

// Writes the text into a memory file; stops at the first failed write.
class FileText final : public TextSink {
public:
    explicit FileText(int fd) : fd_(fd) {}
    bool text(std::string_view piece) override {
        while (!piece.empty()) {
            // A short write leaves the rest of the piece for the next round of the loop.
            const ssize_t written = ::write(fd_, piece.data(), piece.size());
            if (written < 0 && errno == EINTR)
                continue;
            // A zero-byte write is taken as no space, so the loop cannot spin; the errno is kept
            // for DocumentTextFile, which reports it.
            if (written <= 0) {
                error_ = written < 0 ? errno : ENOSPC;
                return false;
            }
            piece.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

void SetError(int* error, int value) {
    if (error)
        *error = value;
}

DocumentTextOutcome ReadText(int fd, TextSink& sink, PagedTextSink* pages, SearchHooks& hooks,
                             int* error, DocumentTextCache* cache) {
    // Cleared first so that a NotDocument or successful outcome leaves 0 behind.
    SetError(error, 0);
    struct stat st {};
    // A failed fstat or a file that is not regular is NotDocument, not an error, so the caller
    // falls back to reading bytes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return DocumentTextOutcome::NotDocument;
    std::string head(extract::kDocumentHeadSize, '\0');
    // pread reads the head at offset 0 whatever the current offset is; a failed read (-1) becomes
    // an empty head, which MayBeDocument is given like a short file.
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    head.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    // MayBeDocument tests only the head; DocumentKindOf may look further into the file, using its
    // size.
    if (!extract::MayBeDocument(head))
        return DocumentTextOutcome::NotDocument;
    const extract::DocumentKind kind =
        extract::DocumentKindOf(fd, head, static_cast<std::uint64_t>(st.st_size));
    if (kind == extract::DocumentKind::None)
        return DocumentTextOutcome::NotDocument;
    PagedText paged(sink, pages, hooks);
    int failure = 0;
    // The extractor's errno is copied into `error` only for Unreadable; every other outcome keeps
    // the 0 set at the start.
    switch (ExtractDocumentText(fd, kind, ThreadExtractor(), cache, paged, failure)) {
    case extract::ExtractOutcome::Read:
        return DocumentTextOutcome::Read;
    case extract::ExtractOutcome::SinkDone:
        return DocumentTextOutcome::SinkDone;
    case extract::ExtractOutcome::Stopped:
        return DocumentTextOutcome::Stopped;
    case extract::ExtractOutcome::Unreadable:
        break;
    }
    SetError(error, failure);
    return DocumentTextOutcome::Unreadable;
}

} // namespace

DocumentTextOutcome ReadDocumentText(int fd, TextSink& sink, SearchHooks& hooks, int* error,
                                     DocumentTextCache* cache) {
    // Null pages makes PagedText write page lines into the text itself.
    return ReadText(fd, sink, nullptr, hooks, error, cache);
}

DocumentTextOutcome ReadDocumentText(int fd, PagedTextSink& sink, SearchHooks& hooks, int* error,
                                     DocumentTextCache* cache) {
    // The same object serves as both the text sink and the page sink.
    return ReadText(fd, sink, &sink, hooks, error, cache);
}

DocumentTextOutcome ReadDocumentText(const std::string& path, TextSink& sink, SearchHooks& hooks,
                                     int* error, DocumentTextCache* cache) {
    // An open failure is reported as NotDocument, with the open's errno in `error`.
    const platform::RegularFile file = platform::OpenRegularFile(path);
    if (file.kind != platform::RegularFile::Opened) {
        SetError(error, file.error);
        return DocumentTextOutcome::NotDocument;
    }
    const DocumentTextOutcome outcome = ReadDocumentText(file.fd, sink, hooks, error, cache);
    ::close(file.fd);
    return outcome;
}

int DocumentTextFile(int fd, SearchHooks& hooks, DocumentTextOutcome* outcome, int* error,
                     DocumentTextCache* cache) {
    DocumentTextOutcome result = DocumentTextOutcome::NotDocument;
    SetError(error, 0);
    // MFD_CLOEXEC keeps the memory file from passing into child processes.
    const int memory = ::memfd_create("sorvane-document-text", MFD_CLOEXEC);
    if (memory < 0) {
        SetError(error, errno);
        result = DocumentTextOutcome::Unreadable;
    } else {
        FileText text(memory);
        result = ReadDocumentText(fd, text, hooks, error, cache);
        // A failed write to the memory file overrides the extraction outcome, since the text in it
        // would be partial; FileText returning false also ends the extraction as SinkDone.
        if (text.error() != 0) {
            SetError(error, text.error());
            result = DocumentTextOutcome::Unreadable;
        }
    }
    if (outcome)
        *outcome = result;
    // Only a complete read is returned, rewound to offset 0 so the caller reads from the start;
    // SinkDone, Stopped, NotDocument, Unreadable or a failed lseek close the memory file and give
    // -1.
    if (memory >= 0 && result == DocumentTextOutcome::Read && ::lseek(memory, 0, SEEK_SET) == 0)
        return memory;
    if (memory >= 0)
        ::close(memory);
    return -1;
}

} // namespace sorvane
