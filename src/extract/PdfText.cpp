// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/PdfText.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>

namespace sorvane::extract {
namespace {

// Receives every debug and error message Poppler reports once QuietPdfMessages installs it, and
// drops it; the closure pointer is unused.
void Discard(const std::string&, void*) {}

// A read-only view of the whole file: Poppler reads the document from memory without a copy.
class FileMapping {
public:
    // Leaves data_ null when fstat fails, the file is empty, or it exceeds INT_MAX bytes, so
    // size() always fits the int length Poppler's loader takes; ExtractPdf then reports Broken.
    explicit FileMapping(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > INT_MAX)
            return;
        void* data =
            ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED)
            return;
        data_ = static_cast<const char*>(data);
        size_ = static_cast<std::size_t>(st.st_size);
    }
    // Unmaps only a mapping the constructor completed; a failed mapping has nothing to release.
    ~FileMapping() {
        if (data_)
            ::munmap(const_cast<char*>(data_), size_);
    }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    const char* data() const { return data_; }
    int size() const { return static_cast<int>(size_); }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The lock is checked before any frame is written, so a locked PDF sends no Page frames.
// Cancellation is checked before each page. Page numbers are 1-based: index 0 is sent as Page(1).
EndStatus WritePages(poppler::document& document, TextOut& out) {
    if (document.is_locked())
        return EndStatus::Locked;
    const int pages = document.pages();
    for (int i = 0; i < pages; ++i) {
        if (out.cancelled())
            return EndStatus::Cancelled;
        out.Page(static_cast<std::uint32_t>(i + 1));
        // A page Poppler cannot create keeps its Page frame but gets no text, so the numbers of
        // later pages stay right.
        const std::unique_ptr<poppler::page> page(document.create_page(i));
        if (!page)
            continue;
        const poppler::byte_array bytes =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        // The page's text ends with its last line: no form feed, no blank lines after it.
        std::string_view text(bytes.data(), bytes.size());
        // Trailing spaces, tabs, line ends and form feeds are cut. For example, "ab\n\f" gives
        // last = 1 and leaves "ab", and one '\n' is then added. Text made only of white space
        // gives npos and writes nothing.
        const std::size_t last = text.find_last_not_of(" \t\r\n\f");
        text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
        if (!text.empty()) {
            out.Text(text);
            out.Char('\n');
        }
    }
    return EndStatus::Read;
}

} // namespace

void QuietPdfMessages() {
    poppler::set_debug_error_function(Discard, nullptr);
}

EndStatus ExtractPdf(int fd, TextOut& out) {
    // Declared before the document so it is destroyed after it: the document reads from this
    // memory for its whole life.
    const FileMapping file(fd);
    if (!file.data())
        return EndStatus::Broken;
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(file.data(), file.size()));
    if (!document)
        return EndStatus::Broken;
    return WritePages(*document, out);
}

void WarmUpPdf() {
    static const char kSmallPdf[] =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Contents 4 0 R"
        "/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
        "4 0 obj<</Length 30>>stream\nBT /F1 5 Tf 1 1 Td (a) Tj ET\nendstream endobj\n"
        "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\n"
        "trailer<</Root 1 0 R>>\n%%EOF\n";
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(kSmallPdf, sizeof kSmallPdf - 1));
    if (!document || document->pages() < 1)
        return;
    const std::unique_ptr<poppler::page> page(document->create_page(0));
    // The text is thrown away; only the work of one text extraction is wanted.
    if (page)
        (void)page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout);
}

} // namespace sorvane::extract
