#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The text of the zip-based documents (Office Open XML, OpenDocument, EPUB): the members that hold
// what a reader sees, read with libarchive and parsed as they inflate, a piece at a time, so a
// member that inflates to gigabytes costs its time and never its size in memory.
//
// Members read, in the order the zip holds them:
//   Office Open XML  word/document.xml, word/header*.xml, word/footer*.xml, word/footnotes.xml,
//                    word/endnotes.xml, word/comments.xml; xl/sharedStrings.xml,
//                    xl/worksheets/sheet*.xml; ppt/slides/slide*.xml, ppt/notesSlides/*.xml
//   OpenDocument     content.xml, styles.xml (headers and footers)
//   EPUB             every .xhtml, .html and .htm member
// An encrypted member is passed over (no text, no error); a member that is not well-formed XML
// gives its text up to the fault. A zip that cannot be read to its end is Broken.

#include "extract/TextOut.h"

namespace sorvane::extract {

EndStatus ExtractZipDocument(int fd, DocumentKind kind, TextOut& out);

} // namespace sorvane::extract
