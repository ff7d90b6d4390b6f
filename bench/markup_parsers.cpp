// SPDX-License-Identifier: GPL-3.0-or-later
// Throwaway measurement for bench/markup-parsers.sh, not part of the build: the text of zip-based
// documents (DOCX, XLSX, PPTX, ODT, ODS, ODP, EPUB) read by sorvane-extract's own Expat reader
// (ExtractZipDocument, MarkupText) or by libxml2's streaming reader (xmlTextReader) following the
// same rules, both writing through the extractor's TextOut, under its 1 GiB RLIMIT_AS.
//
//   markup_parsers expat|libxml2 FILE...
//
// For each file one line: its name, its end status, the bytes of its text and an FNV-1a hash of
// them, so the two parsers' texts can be compared; at the end the seconds spent.

#include "extract/MarkupText.h"
#include "extract/TextOut.h"
#include "extract/ZipDocumentText.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sorvane::extract;

namespace {

// The text frames of one document, read from the other end of TextOut's socket.
struct Received {
    // Counts only the payload bytes of Text frames; frames of other types add nothing to it.
    std::uint64_t bytes = 0;
    // The FNV-1a 64-bit offset basis. Each text byte is XORed in and then multiplied by the FNV
    // prime, so two parsers that write the same text print the same hash.
    std::uint64_t hash = 14695981039346656037ull;
    // Stays -1 when the stream runs out before an End frame arrives, so a document that never
    // ended prints status=-1.
    int status = -1;
};

// Loops because a read may return fewer bytes than asked. It returns false on end of stream (0) or
// on an error (negative), and the buffer may then be partly filled.
bool ReadAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads frame after frame until an End frame arrives or the socket gives too few bytes. Each frame
// is a header of kFrameHeaderSize bytes, whose first byte is the type and whose next four bytes
// are the payload length, followed by the payload. One payload buffer is reused for every frame.
Received Drain(int fd) {
    Received r;
    std::string payload;
    for (;;) {
        char header[kFrameHeaderSize];
        if (!ReadAll(fd, header, sizeof header))
            return r;
        std::uint32_t length = 0;
        // The length is little-endian in header bytes 1 to 4: bytes 0x10 0x27 0x00 0x00 give
        // 0x2710, which is 10000.
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[1 + i]))
                      << (8 * i);
        payload.resize(length);
        if (!ReadAll(fd, payload.data(), length))
            return r;
        // The first payload byte of the End frame carries the extractor's end status.
        if (header[0] == static_cast<char>(FrameType::End)) {
            r.status = static_cast<unsigned char>(payload[0]);
            return r;
        }
        // Frames of other types are still read in full, so the next header is taken from a frame
        // boundary.
        if (header[0] == static_cast<char>(FrameType::Text)) {
            r.bytes += length;
            for (char c : payload) {
                r.hash ^= static_cast<unsigned char>(c);
                r.hash *= 1099511628211ull;
            }
        }
    }
}

// The same rules as MarkupText (extract/MarkupText.h), on libxml2's reader.
class ReaderText {
public:
    // HTML has no element that switches text on, so keep_ starts at one and only skip_ silences
    // it. Every other kind stays silent until an element such as t, p or v opens.
    ReaderText(MemberKind kind, TextOut& out) : kind_(kind), out_(out) {
        if (kind_ == MemberKind::Html)
            keep_ = 1;
    }

    // Reads the member through `reader` to its end. False when it was not well-formed.
    bool Read(xmlTextReaderPtr reader) {
        // xmlTextReaderRead gives 1 for each node read, 0 at the end of input and a negative value
        // on an error. Read returns true only when the loop ends on 0.
        int status;
        while ((status = xmlTextReaderRead(reader)) == 1) {
            switch (xmlTextReaderNodeType(reader)) {
            case XML_READER_TYPE_ELEMENT: {
                const std::string_view name = Name(reader);
                Start(reader, name);
                // The reader gives no end node for an empty element such as <w:tab/>. End is
                // called here so that keep_ and skip_ stay balanced and whatever the end tag emits
                // still appears.
                if (xmlTextReaderIsEmptyElement(reader))
                    End(name);
                break;
            }
            case XML_READER_TYPE_END_ELEMENT:
                End(Name(reader));
                break;
            // Every text-like node goes to Characters, which uses keep_, skip_ and the kind to
            // decide whether it is written.
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                if (const xmlChar* value = xmlTextReaderConstValue(reader))
                    Characters(reinterpret_cast<const char*>(value));
                break;
            default:
                break;
            }
            // Checked after each node, so a cancelled TextOut stops parsing partway through a
            // member and Read returns false.
            if (out_.cancelled())
                return false;
        }
        return status == 0;
    }

private:
    // The local name drops any namespace prefix, so w:t and a:t both match "t"; a null name
    // becomes empty.
    static std::string_view Name(xmlTextReaderPtr reader) {
        const xmlChar* name = xmlTextReaderConstLocalName(reader);
        return name ? reinterpret_cast<const char*>(name) : "";
    }
    // Walks the attributes by local name and returns the first match, or an empty string when
    // there is none. MoveToElement puts the reader back on the element, so the empty-element check
    // and the next Read start from there.
    static std::string Attribute(xmlTextReaderPtr reader, std::string_view wanted) {
        std::string value;
        if (xmlTextReaderMoveToFirstAttribute(reader) != 1)
            return value;
        do {
            if (Name(reader) == wanted) {
                const xmlChar* v = xmlTextReaderConstValue(reader);
                value = v ? reinterpret_cast<const char*>(v) : "";
                break;
            }
        } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
        xmlTextReaderMoveToElement(reader);
        return value;
    }
    static bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
        for (std::string_view n : names)
            if (n == name)
                return true;
        return false;
    }

    // Opening tags either raise keep_ (their text is wanted), raise skip_ (their text is hidden)
    // or emit a tab or newline directly. In WordText and SlideText those direct characters are
    // written whatever keep_ is.
    void Start(xmlTextReaderPtr reader, std::string_view name) {
        switch (kind_) {
        case MemberKind::WordText:
            if (name == "t")
                ++keep_;
            else if (name == "tab")
                out_.Char('\t');
            else if (name == "br" || name == "cr")
                out_.Char('\n');
            break;
        case MemberKind::SheetStrings:
            // Phonetic runs hold t elements of their own. Raising skip_ hides them even though
            // their t raises keep_.
            if (name == "rPh")
                ++skip_;
            else if (name == "t")
                ++keep_;
            break;
        case MemberKind::Worksheet:
            if (name == "c")
                sharedIndex_ = Attribute(reader, "t") == "s";
            else if (name == "t" || (name == "v" && !sharedIndex_))
                ++keep_;
            break;
        case MemberKind::SlideText:
            if (name == "t")
                ++keep_;
            else if (name == "br")
                out_.Char('\n');
            break;
        case MemberKind::OpenDocument:
            // Tracked changes hold p elements of their own. skip_ hides their text, their s, tab
            // and line-break output, and the newline at the end of each of their paragraphs.
            if (name == "tracked-changes")
                ++skip_;
            else if (name == "p" || name == "h")
                ++keep_;
            else if (keep_ > 0 && skip_ == 0 && name == "s") {
                // One s element stands for c spaces. A missing or non-numeric c gives 0 from atoi
                // and is clamped to 1, and anything above 256 gives 256; c="3" writes three
                // spaces.
                int count = std::atoi(Attribute(reader, "c").c_str());
                out_.Text(std::string(static_cast<std::size_t>(std::clamp(count, 1, 256)), ' '));
            } else if (keep_ > 0 && skip_ == 0 && name == "tab")
                out_.Char('\t');
            else if (keep_ > 0 && skip_ == 0 && name == "line-break")
                out_.Char('\n');
            break;
        case MemberKind::Html:
            // Nested head, script or style elements each add to the count, and text stays hidden
            // until all of them have closed.
            if (OneOf(name, {"head", "script", "style"}))
                ++skip_;
            break;
        }
    }

    // Mirrors Start. The keep_ > 0 and skip_ > 0 guards stop a stray end tag from wrapping the
    // unsigned counters below zero.
    void End(std::string_view name) {
        switch (kind_) {
        case MemberKind::WordText:
            if (name == "t" && keep_ > 0)
                --keep_;
            else if (name == "p")
                out_.Char('\n');
            break;
        case MemberKind::SheetStrings:
            if (name == "rPh" && skip_ > 0)
                --skip_;
            else if (name == "t" && keep_ > 0)
                --keep_;
            else if (name == "si")
                out_.Char('\n');
            break;
        case MemberKind::Worksheet:
            // Each cell end writes a tab and each row end a newline, so a row with cells 1 and 2
            // gives "1\t2\t\n".
            if ((name == "t" || name == "v") && keep_ > 0)
                --keep_;
            else if (name == "c")
                out_.Char('\t');
            else if (name == "row")
                out_.Char('\n');
            break;
        case MemberKind::SlideText:
            if (name == "t" && keep_ > 0)
                --keep_;
            else if (name == "p")
                out_.Char('\n');
            break;
        case MemberKind::OpenDocument:
            if (name == "tracked-changes" && skip_ > 0)
                --skip_;
            else if ((name == "p" || name == "h") && keep_ > 0) {
                --keep_;
                // A paragraph inside tracked changes ends without a newline.
                if (skip_ == 0)
                    out_.Char('\n');
            }
            break;
        case MemberKind::Html:
            if (OneOf(name, {"head", "script", "style"}) && skip_ > 0)
                --skip_;
            else if (skip_ == 0 && OneOf(name, {"p",          "div", "br", "li", "tr",      "h1",
                                                "h2",         "h3",  "h4", "h5", "h6",      "title",
                                                "blockquote", "pre", "dt", "dd", "section", "table",
                                                "caption",    "td",  "th"})) {
                // The blank that followed the last word is dropped, so it does not become a
                // leading space on the new line.
                out_.Char('\n');
                spaceHeld_ = false;
            }
            break;
        }
    }

    void Characters(std::string_view text) {
        if (keep_ == 0 || skip_ > 0)
            return;
        // Text of every other kind goes out unchanged, whitespace included.
        if (kind_ != MemberKind::Html) {
            out_.Text(text);
            return;
        }
        // Collapses each run of blanks into one held space, which is written only before the next
        // word. Tracing "  a \n b " gives " a b", and spaceHeld_ is left true for the next text
        // node.
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t blank = text.find_first_of(" \t\r\n", start);
            const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
            if (end > start) {
                if (spaceHeld_)
                    out_.Char(' ');
                spaceHeld_ = false;
                out_.Text(text.substr(start, end - start));
            }
            if (blank == std::string_view::npos)
                break;
            spaceHeld_ = true;
            start = blank + 1;
        }
    }

    MemberKind kind_;
    TextOut& out_;
    // keep_ counts open elements whose text is wanted and skip_ open elements whose text is
    // hidden. Characters writes text only while keep_ > 0 and skip_ == 0.
    std::size_t keep_ = 0;
    std::size_t skip_ = 0;
    // Whether the current worksheet cell's v holds a shared-string index.
    bool sharedIndex_ = false;
    // A blank that was seen in HTML text but not yet written.
    bool spaceHeld_ = false;
};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "xl/worksheets/sheet1.xml" matches the stem "xl/worksheets/sheet". "xl/worksheets/sheet1/a.xml"
// does not, because a slash follows the stem.
bool NumberedMember(std::string_view name, std::string_view folderAndStem) {
    return name.starts_with(folderAndStem) && EndsWith(name, ".xml") &&
           name.find('/', folderAndStem.size()) == std::string_view::npos;
}

// The members ZipDocumentText.cpp reads.
std::optional<MemberKind> MemberKindOf(DocumentKind kind, std::string_view name) {
    // The document kind decides which member names are looked at; std::nullopt means the member is
    // not read.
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
        // Any member with these endings is read as HTML, in whatever folder it sits.
        if (EndsWith(name, ".xhtml") || EndsWith(name, ".html") || EndsWith(name, ".htm"))
            return MemberKind::Html;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Feeds the current zip entry's decompressed bytes to libxml2. A libarchive error becomes -1, and
// 0 at the entry's end ends that member's input.
int ReadFromArchive(void* context, char* buffer, int size) {
    const la_ssize_t got =
        archive_read_data(static_cast<archive*>(context), buffer, static_cast<std::size_t>(size));
    return got < 0 ? -1 : static_cast<int>(got);
}

// ExtractZipDocument with libxml2's reader in place of MarkupText.
EndStatus ExtractWithLibxml2(int fd, DocumentKind kind, TextOut& out) {
    // archive_read_free runs on every return from the loop below.
    std::unique_ptr<archive, int (*)(archive*)> zip(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(zip.get());
    if (archive_read_open_fd(zip.get(), fd, 64 * 1024) != ARCHIVE_OK)
        return EndStatus::Broken;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(zip.get(), &entry);
        // Every entry has been seen. The document counts as Read even when some members failed to
        // parse.
        if (status == ARCHIVE_EOF)
            return EndStatus::Read;
        // ARCHIVE_WARN still lets reading go on; any other status ends the document as Broken.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return EndStatus::Broken;
        const char* name = archive_entry_pathname(entry);
        const std::optional<MemberKind> member = name ? MemberKindOf(kind, name) : std::nullopt;
        // Members that map to no kind, and encrypted ones, are passed over without reading their
        // data.
        if (!member || archive_entry_is_encrypted(entry))
            continue;
        // Entities are not substituted and nothing is fetched; the parser's own limits (depth,
        // text node size) are left as they are by default.
        xmlTextReaderPtr reader =
            xmlReaderForIO(ReadFromArchive, nullptr, zip.get(), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!reader)
            return EndStatus::OutOfMemory;
        // Each member gets fresh counters, so tags left open in one member do not affect the next.
        ReaderText text(*member, out);
        // Its result is not used: text written before a parse error or a cancel stays in out, and
        // the loop moves to the next entry.
        text.Read(reader);
        xmlFreeTextReader(reader);
        // The rest of a member after a fault is skipped by the next header.
    }
}

// The extension test is case-sensitive, so "A.DOCX" gives None and the file is skipped.
DocumentKind KindOf(std::string_view path) {
    for (const char* ext : {".docx", ".xlsx", ".pptx"})
        if (EndsWith(path, ext))
            return DocumentKind::OfficeOpenXml;
    for (const char* ext : {".odt", ".ods", ".odp"})
        if (EndsWith(path, ext))
            return DocumentKind::OpenDocument;
    return EndsWith(path, ".epub") ? DocumentKind::Epub : DocumentKind::None;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "expat") != 0 && std::strcmp(argv[1], "libxml2") != 0)) {
        std::fputs("usage: markup_parsers expat|libxml2 FILE...\n", stderr);
        return 2;
    }
    const bool expat = std::strcmp(argv[1], "expat") == 0;
    // The soft and hard address-space limits are both 1 GiB. An allocation beyond them throws
    // std::bad_alloc, which is caught below.
    const rlimit memory{std::uint64_t{1} << 30, std::uint64_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
    // Sets up libxml2 once, before any reader is made.
    xmlInitParser();
    double seconds = 0;
    for (int i = 2; i < argc; ++i) {
        const DocumentKind kind = KindOf(argv[i]);
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        int pair[2];
        // A file is skipped for an unknown extension, a failed open or a failed socketpair.
        if (kind == DocumentKind::None || fd < 0 ||
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            std::printf("%s skipped\n", argv[i]);
            continue;
        }
        Received received;
        // Draining runs on its own thread, so TextOut's writes do not stall on a full socket
        // buffer while this thread parses.
        std::thread drain([&] { received = Drain(pair[1]); });
        const auto start = std::chrono::steady_clock::now();
        {
            // out.End sends the End frame that lets Drain return, so the join below does not wait
            // for more input.
            TextOut out(pair[0]);
            EndStatus status;
            try {
                status =
                    expat ? ExtractZipDocument(fd, kind, out) : ExtractWithLibxml2(fd, kind, out);
            } catch (const std::bad_alloc&) {
                // Reported the same way as an allocation failure inside the extractor.
                status = EndStatus::OutOfMemory;
            }
            out.End(status);
        }
        drain.join();
        // The time covers extraction and draining of this file, summed over all files.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s status=%d bytes=%llu hash=%016llx\n", argv[i], received.status,
                    static_cast<unsigned long long>(received.bytes),
                    static_cast<unsigned long long>(received.hash));
        ::close(pair[0]);
        ::close(pair[1]);
        ::close(fd);
    }
    // The total goes to stderr, so stdout holds only the per-file lines that are compared between
    // the two parsers.
    std::fprintf(stderr, "seconds %.3f\n", seconds);
    return 0;
}
