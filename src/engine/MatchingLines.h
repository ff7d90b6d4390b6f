#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of a file that hold a keyword, in file order, with where each keyword occurs in them:
// what the window's pane of matching lines and sorvane-find --lines show.
//
// The text is the one the viewer shows. A file that starts with a byte-order mark is UTF-16
// (ContentReading.h reads it), and so is one of an even size with a zero byte among its first 502
// bytes (little-endian unless DetectEncoding says big); any other file is UTF-8 when it is valid
// UTF-8 as a whole, else GB18030 when it is valid GB18030 as a whole, else UTF-8 with U+FFFD for
// each invalid byte. A line ends at CR LF, LF CR, a lone CR or a lone LF; lines are numbered from
// 1. A line holds a keyword when the viewer's rule (KeywordHighlight.h) finds one in it, ASCII
// letters in any case; its occurrences are those the viewer highlights in it.
//
//   keywords "ab", "cd" on "xAB\r\n\r\nab cd\n"  -> line 1 "xAB" (ab at 1), line 3 "ab cd"
//                                                   (ab at 0, cd at 3)
//
// With MatchingLinesOptions::documents, a document (DocumentText.h) gives the lines of its text,
// read once as it comes from the extractor: the text the viewer shows a document as, numbered as
// the viewer numbers it, each page line of a PDF a line of its own that holds no match. Each
// matching line of a PDF also says its page and its number within the page:
//
//   "—— 第 1 页 ——\nfirst\n—— 第 2 页 ——\nzero\nkey\n"  -> line 5 "key", page 2, line 2 of it
//
// Memory does not grow with the file: the text is read in pieces. A line is held whole up to
// maxLineBytes of text; a longer one is taken in parts of about that size, each matched on its own
// (an occurrence across the border of two parts is not found) and each reported with the line's
// number. A file that fits in one piece is read once; a larger one once to tell its encoding and
// once more for its lines.

#include "engine/ContentReading.h"
#include "engine/KeywordHighlight.h"
#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace sorvane {

// How a file's bytes became the text of its lines (a UTF-16 file's, or one in another encoding
// the viewer names, converted to UTF-8 as it is read, is Utf8).
enum class TextDecoding { Utf8, Gb18030, Utf8Lossy };

struct MatchingLine {
    std::uint64_t number = 0;   // from 1
    bool continued = false;     // a part of a long line after its first
    std::uint32_t page = 0;     // the PDF page holding the line, from 1; 0 in text without pages
    std::uint64_t pageLine = 0; // the line's number within its page, from 1 (when page is not 0)
    std::u16string text;        // without its line end
    // The occurrences, in the order the rule applies them (keyword by keyword, each from the
    // left); Highlight::line is 0, Highlight::keyword says which keyword.
    std::vector<Highlight> hits;
};

// Receives the matching lines in file order, on the thread that looks for them.
class MatchingLineSink {
public:
    virtual ~MatchingLineSink() = default;
    // `line` may be moved from. False when no more lines are wanted: the rest of the file is
    // then neither read nor counted.
    virtual bool line(MatchingLine& line) = 0;
};

struct MatchingLinesOptions {
    // Matching lines handed to the sink; those after them are only counted.
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    std::size_t maxLineBytes = std::size_t{16} << 20;
    std::size_t pieceSize = kTextPieceSize;
    // When not 0: a file whose content changed after this time (nanoseconds since the epoch, as
    // the file system keeps modification times) is not read and counts as Changed.
    std::int64_t unchangedSince = 0;
    // A document gives the lines of its text, not of its bytes.
    bool documents = false;
    DocumentTextCache* documentCache = nullptr; // that text as kept by earlier reads; null: none
};

struct MatchingLinesResult {
    enum Outcome {
        Ended,   // the whole text was read
        Enough,  // the sink wanted no more
        Stopped, // hooks.stopRequested() said so
        Changed, // modified since options.unchangedSince
        Failed,  // the file could not be read (gone, no right...): error says why
    };
    Outcome outcome = Ended;
    // The errno of a file that could not be read; for a document's text, as
    // DocumentExtractor::Extract says (EBADMSG, EACCES for a locked PDF, ETIME...).
    int error = 0;
    bool document = false; // the lines are those of a document's text
    TextDecoding decoding = TextDecoding::Utf8;
    // Every matching line (each part of a long line counted) read, handed to the sink or not.
    std::uint64_t matched = 0;
};

// Finds the lines of the file at `path` that hold one of `keywords` (UTF-16, as KeywordUnits
// gives them) and hands them to `sink` in file order. Between pieces it stops if
// hooks.stopRequested(). A file that is no regular file has no lines.
MatchingLinesResult FindMatchingLines(const std::string& path,
                                      const std::vector<std::u16string>& keywords,
                                      MatchingLineSink& sink, SearchHooks& hooks,
                                      const MatchingLinesOptions& options = {});

// The keywords of a search (UTF-8, as SearchRun::keywords() holds them) as UTF-16, each invalid
// byte as U+FFFD.
std::vector<std::u16string> KeywordUnits(const TextList& keywords);

// The UTF-8 of UTF-16 `units`, each unpaired surrogate as U+FFFD.
std::string Utf8Of(std::u16string_view units);

} // namespace sorvane
