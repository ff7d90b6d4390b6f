#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What the search and sorvane-extract say to each other over their socket.
//
// A request is one byte, the document's kind, sent with the document's open descriptor attached
// (SCM_RIGHTS); sorvane-extract reads from that descriptor only. A lone kCancel byte asks it to end
// the document it is working on (or, when it has ended it already, is passed over).
//
// The reply is a run of frames: one type byte, a 4-byte little-endian length, then that many
// bytes. Text frames carry UTF-8 text (no zero bytes, no control characters but tab and newline);
// a Page frame (4 bytes: the page number, from 1) comes before the text of each page of a PDF; an
// End frame (1 byte: an EndStatus) closes the document.

#include <cstddef>
#include <cstdint>

namespace sorvane::extract {

enum class DocumentKind : char {
    None = 0,
    Pdf = 'p',
    OfficeOpenXml = 'o', // .docx, .xlsx, .pptx and their macro and template forms
    OpenDocument = 'd',  // .odt, .ods, .odp and their templates
    Epub = 'e',
};

inline constexpr char kCancel = 'c';

enum class FrameType : char { Text = 'T', Page = 'P', End = 'E' };

enum class EndStatus : unsigned char {
    Read = 0,        // the text came whole (an encrypted member or a page without text gives none)
    Broken = 1,      // not a document its kind can be read from: truncated, malformed
    Locked = 2,      // a PDF that needs a user password
    OutOfMemory = 3, // its memory limit was reached
    Cancelled = 4,   // ended early at the caller's word
};

inline constexpr std::size_t kFrameHeaderSize = 5;

} // namespace sorvane::extract
