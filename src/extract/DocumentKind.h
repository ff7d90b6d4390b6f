#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Telling documents from other files by their content, never by their names:
//   PDF              "%PDF-" within the first 1024 bytes
//   Office Open XML  a zip holding "[Content_Types].xml" (in its directory, or as the first member
//                    or found from there by its local headers), or whose first member is the
//                    package's relations "_rels/.rels" (so a zip cut short is still told)
//   OpenDocument     a zip whose first member "mimetype" holds application/vnd.oasis.opendocument.*
//   EPUB             a zip whose first member "mimetype" holds application/epub+zip
// Every other file, other zips (.jar, .zip) among them, is no document.

#include "extract/ExtractProtocol.h"

#include <cstdint>
#include <string_view>

namespace sorvane::extract {

// How many of a file's first bytes DocumentKindOf wants in `head`.
inline constexpr std::size_t kDocumentHeadSize = 1024;

// The kind of the regular file open at `fd`, `size` bytes long, whose first bytes are `head`
// (min(size, kDocumentHeadSize) of them, or all there are). A zip whose first member says nothing
// has its central directory read with pread(2), in pieces; the file offset is left alone.
DocumentKind DocumentKindOf(int fd, std::string_view head, std::uint64_t size);

// True when `head` may start a document, so that DocumentKindOf is worth asking.
bool MayBeDocument(std::string_view head);

} // namespace sorvane::extract
