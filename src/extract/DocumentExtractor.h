#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The search's side of sorvane-extract: one extractor process, started when its first document
// comes, given each document as an open descriptor, its text read back through a socket.
//
// The limits of every document are set here, in DocumentLimits: past its time, its memory
// (RLIMIT_AS of the process) or its text, the process is ended and the next document starts a new
// one; that document is unreadable. So is one that makes the process crash, a PDF locked by a user
// password, and a document its parser cannot read. The process never sees a path, a file other
// than those handed to it, or the network (ExtractorMain.cpp). For one thread at a time: each
// reading thread keeps its own.

#include "extract/ExtractProtocol.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace sorvane::extract {

struct DocumentLimits {
    std::chrono::milliseconds time{30000};         // per document, from hand-over to its end
    std::uint64_t memory = std::uint64_t{1} << 30; // RLIMIT_AS of the extractor process
    std::uint64_t text = std::uint64_t{64} << 20;  // bytes of text per document
    bool operator==(const DocumentLimits&) const = default;
};

// Receives a document's text as it comes.
class DocumentTextSink {
public:
    virtual ~DocumentTextSink() = default;
    // The next piece of text (UTF-8). False when no more is needed: the rest is not waited for.
    virtual bool text(std::string_view piece) = 0;
    // Page `number` (from 1) of a PDF begins; its text follows. False as text() says.
    virtual bool page(std::uint32_t number) {
        (void)number;
        return true;
    }
    // Asked between pieces: true ends the document at once (its process too).
    virtual bool stopRequested() const { return false; }
};

enum class ExtractOutcome {
    Read,       // the whole text went to the sink
    SinkDone,   // the sink needed no more
    Stopped,    // stopRequested() said so
    Unreadable, // see error()
};

class DocumentExtractor {
public:
    explicit DocumentExtractor(DocumentLimits limits = {});
    // Ends the process, if one runs.
    ~DocumentExtractor();
    DocumentExtractor(const DocumentExtractor&) = delete;
    DocumentExtractor& operator=(const DocumentExtractor&) = delete;

    // Streams the text of the document of `kind` open at `fd` (which stays the caller's; its
    // offset may move) to `sink`. When Unreadable, error() says why:
    //   EBADMSG  the document cannot be read as its kind (truncated, malformed)
    //   EACCES   a PDF locked by a user password
    //   ETIME    past its time         ENOMEM  past its memory      EFBIG  past its text
    //   EIO      the extractor ended without a word (crashed)
    //   ENOENT, ENOEXEC, EMFILE...  sorvane-extract could not be found or started
    ExtractOutcome Extract(int fd, DocumentKind kind, DocumentTextSink& sink);
    int error() const { return error_; }
    const DocumentLimits& limits() const { return limits_; }

    // The process running now, or -1 (tests).
    pid_t pid() const { return pid_; }

private:
    bool Start();
    void End();
    // Reads what the process sent within the document's time. False when it ended or broke.
    bool Receive(std::chrono::steady_clock::time_point deadline, DocumentTextSink& sink);
    ExtractOutcome Fail(int error);

    DocumentLimits limits_;
    pid_t pid_ = -1;
    int socket_ = -1;
    int error_ = 0;
    std::string buffer_;
};

// Where sorvane-extract is: $SORVANE_EXTRACT when set, else beside the running program (an
// installed package, an unpacked copy), else the build tree's when the running program lies in
// that build tree (tests, benchmarks). Empty when none is found.
const std::string& ExtractorPath();

// What the text of a document depends on besides the document: the program's version and the
// size and modification time of the sorvane-extract found, so that a rebuilt or upgraded
// extractor does not answer from what an older one read. Empty when none is found.
const std::string& ExtractorVersion();

} // namespace sorvane::extract
