#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The text of one file, streamed piece by piece to a sink, so memory does not grow with the file.
//
// The first two bytes decide how the file is read: FF FE is UTF-16 little-endian, FE FF UTF-16
// big-endian, either converted to UTF-8 after its mark (an unpaired surrogate becomes U+FFFD, a
// zero unit a zero byte, an odd last byte is dropped). Every other file is its bytes as stored,
// zero bytes included. A file that cannot be opened, vanished, or is no regular file (FIFO,
// socket, device) has empty content; a FIFO, socket or device is never opened for reading. A file
// whose size says 0 (/proc, /sys) is read to its end, but no further than 16 MiB.
//
// Why a file could not be read is told through the optional `error` out-parameter: it is set to 0,
// or to the errno of the open, fstat(2) or read that failed (ENOENT for a file gone since it was
// listed, EACCES for one the user may not read). A file that is no regular file is no error: it
// is passed over with 0. The outcome stays Ended for a file that could not be read, as for an
// empty one.
//
// With a DocumentReading that holds an extractor, a file whose content says it is a document
// (extract/DocumentKind.h: PDF, Office Open XML, OpenDocument, EPUB) is read as its text instead,
// from sorvane-extract; a document it could not read sets `error` as DocumentExtractor::Extract
// says (EBADMSG, ETIME, EFBIG...), after the text it gave.

#include "engine/SearchHooks.h"
#include "platform/RegularFileOpen.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

namespace extract {
class DocumentExtractor;
}
class DocumentTextCache;

// About the size of one piece read from a file.
inline constexpr std::size_t kTextPieceSize = std::size_t{1} << 20;

// Receives a text in order, piece by piece.
class TextSink {
public:
    virtual ~TextSink() = default;
    // The next bytes of the text, valid only during the call. Returns false when no more text
    // is needed.
    virtual bool text(std::string_view piece) = 0;
    // The next `count` bytes of the text are zero bytes (the holes of a sparse file can make this
    // huge). By default they are handed to text() like any other bytes.
    virtual bool zeros(std::uint64_t count);
    // Before the first piece, when the length of the text is known: it will be `size` bytes.
    virtual void expect(std::uint64_t size) { (void)size; }
    // Before the first piece, when the text is UTF-8 whatever its bytes look like (a document's
    // extracted text): no encoding is to be told from them.
    virtual void utf8() {}
    // After the last piece of a text read to its end.
    virtual void end() {}
};

// How documents are read.
struct DocumentReading {
    extract::DocumentExtractor* extractor = nullptr; // null: as bytes, like every other file
    bool pageLines = false; // each page of a PDF begins with a line of its own, PageLine(n)
    DocumentTextCache* cache = nullptr; // documents' text kept from earlier reads; null: none
};

// The line that marks the start of page `number` of a PDF in its text: "—— 第 3 页 ——\n".
std::string PageLine(std::uint32_t number);

enum class ReadOutcome {
    Ended,    // the whole text went to the sink
    SinkDone, // the sink needed no more
    Stopped,  // hooks.stopRequested() said so between two pieces
};

// Streams the text of the file at `path` (any length) to `sink`, reading at most `pieceSize`
// bytes at a time. Between pieces it stops if hooks.stopRequested().
// When `error` is given, it is set as said above.
ReadOutcome ReadFileText(const std::string& path, TextSink& sink, SearchHooks& hooks,
                         std::size_t pieceSize = kTextPieceSize, int* error = nullptr,
                         DocumentReading documents = {});

// The same, opening the file through `opener`, which keeps the folder of the file before open,
// by the route `listed` allows (a name the listing said is a regular file is opened directly).
ReadOutcome ReadFileText(platform::NearbyOpener& opener, const std::string& path, TextSink& sink,
                         SearchHooks& hooks, std::size_t pieceSize = kTextPieceSize,
                         int* error = nullptr, platform::Listed listed = platform::Listed::Unknown,
                         DocumentReading documents = {});

} // namespace sorvane
