// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/ZipDocumentText.h"

#include "extract/MarkupText.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>

#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace sorvane::extract {
namespace {

// Inflated bytes handed to the XML parser at a time.
constexpr std::size_t kMemberPiece = 64 * 1024;

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A member of the form FOLDER + stem + anything + ".xml", with no further folder.
bool NumberedMember(std::string_view name, std::string_view folderAndStem) {
    if (!StartsWith(name, folderAndStem) || !EndsWith(name, ".xml"))
        return false;
    return name.find('/', folderAndStem.size()) == std::string_view::npos;
}

// How the member `name` of a document of `kind` is read, or nothing when it holds no text a
// reader sees.
std::optional<MemberKind> MemberKindOf(DocumentKind kind, std::string_view name) {
    switch (kind) {
    case DocumentKind::OfficeOpenXml:
        if (name == "word/document.xml" || name == "word/footnotes.xml" ||
            name == "word/endnotes.xml" || name == "word/comments.xml" ||
            NumberedMember(name, "word/header") || NumberedMember(name, "word/footer"))
            return MemberKind::WordText;
        if (name == "xl/sharedStrings.xml")
            return MemberKind::SheetStrings;
        if (NumberedMember(name, "xl/worksheets/sheet"))
            return MemberKind::Worksheet;
        if (NumberedMember(name, "ppt/slides/slide") ||
            NumberedMember(name, "ppt/notesSlides/notesSlide"))
            return MemberKind::SlideText;
        return std::nullopt;
    case DocumentKind::OpenDocument:
        if (name == "content.xml" || name == "styles.xml")
            return MemberKind::OpenDocument;
        return std::nullopt;
    case DocumentKind::Epub:
        if (EndsWith(name, ".xhtml") || EndsWith(name, ".html") || EndsWith(name, ".htm"))
            return MemberKind::Html;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Streams one member through the XML parser. Broken when the zip itself fails.
EndStatus ReadMember(archive* zip, MemberKind kind, TextOut& out, char* buffer) {
    MarkupText markup(kind, out);
    bool parsing = true;
    for (;;) {
        const la_ssize_t got = archive_read_data(zip, buffer, kMemberPiece);
        if (got < 0)
            return EndStatus::Broken;
        if (got == 0)
            break;
        // After a fault in the XML the rest of the member is still read, to reach the next.
        if (parsing)
            parsing = markup.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        if (out.cancelled())
            return EndStatus::Cancelled;
    }
    if (parsing)
        markup.Finish();
    return markup.outOfMemory() ? EndStatus::OutOfMemory : EndStatus::Read;
}

} // namespace

EndStatus ExtractZipDocument(int fd, DocumentKind kind, TextOut& out) {
    // A pipe is read from where it stands.
    if (::lseek(fd, 0, SEEK_SET) != 0 && errno != ESPIPE)
        return EndStatus::Broken;
    const std::unique_ptr<archive, ArchiveFree> zip(archive_read_new());
    if (!zip)
        return EndStatus::OutOfMemory;
    archive_read_support_format_zip(zip.get());
    if (archive_read_open_fd(zip.get(), fd, 64 * 1024) != ARCHIVE_OK)
        return EndStatus::Broken;
    const std::unique_ptr<char[]> buffer(new char[kMemberPiece]);
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(zip.get(), &entry);
        if (status == ARCHIVE_EOF)
            return EndStatus::Read;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return EndStatus::Broken;
        if (out.cancelled())
            return EndStatus::Cancelled;
        const char* name = archive_entry_pathname(entry);
        const std::optional<MemberKind> member = name ? MemberKindOf(kind, name) : std::nullopt;
        if (!member || archive_entry_is_encrypted(entry))
            continue;
        const EndStatus read = ReadMember(zip.get(), *member, out, buffer.get());
        if (read != EndStatus::Read)
            return read;
    }
}

} // namespace sorvane::extract
