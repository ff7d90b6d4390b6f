// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/DocumentKind.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace sorvane::extract {
namespace {

constexpr std::string_view kPdfMark = "%PDF-";
constexpr std::string_view kLocalHeader{"PK\x03\x04", 4};
constexpr std::string_view kContentTypes = "[Content_Types].xml";
constexpr std::string_view kPackageRelations = "_rels/.rels";
constexpr std::string_view kOpenDocumentType = "application/vnd.oasis.opendocument.";
constexpr std::string_view kEpubType = "application/epub+zip";

// The end record of a zip: 22 bytes and a comment of up to 65535.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMostEndSearch = kEndRecordSize + 0xFFFF;
// Directories of more members than this are not searched for [Content_Types].xml (documents
// hold tens of members; a large archive costs no more than this many small reads).
constexpr std::uint32_t kMostMembers = 4096;

std::uint32_t Little(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

bool ReadAt(int fd, std::string& into, std::size_t size, std::uint64_t offset) {
    into.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, into.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The first member's name and, when it is stored uncompressed, the start of its data.
DocumentKind KindByFirstMember(std::string_view head) {
    if (head.size() < 30)
        return DocumentKind::None;
    const std::size_t nameSize = Little(head, 26, 2);
    const std::size_t extraSize = Little(head, 28, 2);
    if (head.size() < 30 + nameSize)
        return DocumentKind::None;
    const std::string_view name = head.substr(30, nameSize);
    // Both are parts every Office Open XML package holds; LibreOffice writes the relations first.
    if (name == kContentTypes || name == kPackageRelations)
        return DocumentKind::OfficeOpenXml;
    if (name != "mimetype" || Little(head, 8, 2) != 0) // stored, as both formats require
        return DocumentKind::None;
    const std::size_t dataStart = 30 + nameSize + extraSize;
    const std::size_t dataSize = Little(head, 18, 4);
    if (head.size() < dataStart)
        return DocumentKind::None;
    const std::string_view type = head.substr(dataStart, dataSize);
    if (type.substr(0, kOpenDocumentType.size()) == kOpenDocumentType)
        return DocumentKind::OpenDocument;
    if (type == kEpubType)
        return DocumentKind::Epub;
    return DocumentKind::None;
}

// Whether a local header, from the start of the zip on, names [Content_Types].xml: the way to
// tell a zip whose end (and directory) was cut off. Stops at a member whose size its header
// leaves to a later record.
bool LocalHeadersHoldContentTypes(int fd, std::uint64_t size) {
    std::uint64_t offset = 0;
    std::string header;
    for (std::uint32_t i = 0; i < kMostMembers && offset + 30 <= size; ++i) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(size - offset, 30 + kContentTypes.size()));
        if (!ReadAt(fd, header, want, offset) || header.compare(0, 4, kLocalHeader) != 0)
            return false;
        const std::size_t nameSize = Little(header, 26, 2);
        if (nameSize == kContentTypes.size() && header.size() >= 30 + nameSize &&
            std::string_view(header).substr(30, nameSize) == kContentTypes)
            return true;
        if ((Little(header, 6, 2) & 0x08) != 0)
            return false;
        offset += 30 + nameSize + Little(header, 28, 2) + Little(header, 18, 4);
    }
    return false;
}

// Whether the zip's central directory names [Content_Types].xml; without a directory, whether
// its local headers do.
bool DirectoryHoldsContentTypes(int fd, std::uint64_t size) {
    if (size < kEndRecordSize)
        return LocalHeadersHoldContentTypes(fd, size);
    const std::size_t tail =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kMostEndSearch));
    std::string bytes;
    if (!ReadAt(fd, bytes, tail, size - tail))
        return false;
    const std::size_t end = bytes.rfind(std::string_view("PK\x05\x06", 4));
    if (end == std::string::npos || bytes.size() - end < kEndRecordSize)
        return LocalHeadersHoldContentTypes(fd, size);
    const std::uint32_t members = Little(bytes, end + 10, 2);
    std::uint64_t offset = Little(bytes, end + 16, 4);
    const std::uint64_t directoryEnd = offset + Little(bytes, end + 12, 4);
    if (members > kMostMembers || directoryEnd > size)
        return false;
    // Each entry: 46 bytes, then its name, extra field and comment.
    std::string piece;
    for (std::uint32_t i = 0; i < members && offset + 46 <= directoryEnd; ++i) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(directoryEnd - offset, 46 + kContentTypes.size()));
        if (!ReadAt(fd, piece, want, offset))
            return false;
        if (piece.compare(0, 4, "PK\x01\x02", 4) != 0)
            return false;
        const std::size_t nameSize = Little(piece, 28, 2);
        if (nameSize == kContentTypes.size() && piece.size() >= 46 + nameSize &&
            std::string_view(piece).substr(46, nameSize) == kContentTypes)
            return true;
        offset += 46 + nameSize + Little(piece, 30, 2) + Little(piece, 32, 2);
    }
    return false;
}

} // namespace

bool MayBeDocument(std::string_view head) {
    if (head.substr(0, kLocalHeader.size()) == kLocalHeader)
        return true;
    return head.substr(0, kDocumentHeadSize).find(kPdfMark) != std::string_view::npos;
}

DocumentKind DocumentKindOf(int fd, std::string_view head, std::uint64_t size) {
    if (head.substr(0, kLocalHeader.size()) == kLocalHeader) {
        const DocumentKind kind = KindByFirstMember(head);
        if (kind != DocumentKind::None)
            return kind;
        return DirectoryHoldsContentTypes(fd, size) ? DocumentKind::OfficeOpenXml
                                                    : DocumentKind::None;
    }
    if (head.substr(0, kDocumentHeadSize).find(kPdfMark) != std::string_view::npos)
        return DocumentKind::Pdf;
    return DocumentKind::None;
}

} // namespace sorvane::extract
