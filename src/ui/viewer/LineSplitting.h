#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// How the viewer cuts a file's bytes into lines and turns a line's bytes into text. The loader's
// pass and the document's later reads of a block cut alike, so a block read again gives the lines
// the index counted. No Qt.

#include "engine/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::ui {

// How the bytes become text (the engine's decoding). Utf8 decodes each invalid byte as U+FFFD.
using sorvane::TextEncoding;
using sorvane::UnitSize;

// A line longer than this many bytes goes on in the next line: a line's text is decoded whole
// when it is shown, and its columns are int. The cut falls between two characters of the
// encoding, so it may come a few bytes earlier.
inline constexpr std::size_t kMaxLineBytes = std::size_t{20} << 20;

// Decodes one line's bytes (its text without the line end) in the file's encoding. Narrow text
// shows a zero byte as "?"; in either kind U+2029, U+FDD0 and U+FDD1 show as U+FFFD, so no
// character of a line reads as a paragraph break to assistive tools or the clipboard's receivers.
// `out` has room for bytes.size() units; returns the number written.
std::size_t DecodeLine(std::string_view bytes, TextEncoding encoding, char16_t* out);
void DecodeLine(std::string_view bytes, TextEncoding encoding, std::u16string& out);

// True for the line that marks a page's start in a document's text ("—— 第 N 页 ——"): no text of
// the document, it holds no occurrence.
inline bool IsPageLine(std::u16string_view line) {
    return line.starts_with(u"—— 第 ") && line.ends_with(u" 页 ——");
}

// One line: its text is bytes [begin, contentEnd), its line end runs to `next`.
struct LineSpan {
    std::uint64_t begin = 0;
    std::uint64_t contentEnd = 0;
    std::uint64_t next = 0;
};

enum class LineCut {
    Line,     // a whole line was found
    NeedMore, // the bytes end inside a line (or right after a CR or LF that may pair)
    None,     // at the end of the bytes: no line is left
};

// Finds the line that begins at `from` in `data` (which starts at file offset `base`; `from` is a
// file offset). A line ends at CR LF, LF CR, a lone CR or a lone LF (in UTF-16: those units), or
// after kMaxLineBytes. With `atEnd` the bytes are all there is: the text after the last line end
// is a line when it is not empty. Offsets in UTF-16 text stay even from `base`.
LineCut CutLine(std::string_view data, std::uint64_t base, std::uint64_t from,
                TextEncoding encoding, bool atEnd, LineSpan& line);

} // namespace sorvane::ui
