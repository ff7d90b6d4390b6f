#pragma once
// Loading a file's text for the viewer: the test that tells UTF-16 text from narrow text, and the
// two loads that turn a file into lines of display text.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::ui {

// Outcome of the UTF-16 test. Only rvutYes selects the UTF-16 load.
enum TRVUnicodeTestResult { rvutNo, rvutYes, rvutProbably, rvutError, rvutEmpty };

// The UTF-16 test on a file of `fileSize` bytes whose first bytes are `head` (at least
// min(fileSize, kUnicodeTestBytes) of them):
//   0 bytes -> rvutEmpty;  odd size -> rvutNo;  FF FE or FE FF first -> rvutYes;
//   a 00 among the next min(size - 2, 500) bytes -> rvutYes;  otherwise rvutProbably.
inline constexpr std::size_t kUnicodeTestBytes = 502;
TRVUnicodeTestResult TestUnicodeBytes(std::string_view head, std::uint64_t fileSize);

// The UTF-16 test on the file at `fileName` (any length). rvutError when it cannot be opened or
// read. A file that is not a regular file has no content to test: rvutEmpty.
TRVUnicodeTestResult RV_TestFileUnicode(const std::string& fileName);

// A file's text as lines. Lines are joined by "\n" in `text`; line i begins at lineStarts[i].
// Every text has at least one line; an empty text is one empty line.
struct LoadedText {
    QString text;
    std::vector<int> lineStarts;

    int lineCount() const { return static_cast<int>(lineStarts.size()); }
    std::u16string_view line(int i) const;
};

// Reads the whole file into `bytes`. Content is read only from regular files; any other kind of
// file (a FIFO, a device) has empty content, so the window never waits on it. False when the
// file cannot be opened or read, or is larger than either load can show (then nothing is read).
bool ReadFileBytes(const std::string& fileName, std::string& bytes);

// Narrow text is UTF-8 on this platform, but many Chinese files come from systems whose narrow
// text is GBK: bytes that are valid UTF-8 are decoded as UTF-8, any others as GB18030 (a superset
// of GBK), where a byte that starts no character shows as U+FFFD. Each zero byte shows as "?".
LoadedText DecodeNarrowText(std::string_view bytes);
// UTF-16: a leading FF FE is dropped and the rest read little-endian, a leading FE FF dropped and
// the rest read big-endian; with neither mark little-endian. An unpaired surrogate shows as
// U+FFFD; an odd last byte is dropped.
LoadedText DecodeUtf16Text(std::string_view bytes);

// Splits decoded text into lines. A line ends at CR LF, LF CR, a lone CR or a lone LF; text after
// the last line end is a line only when it is not empty. The characters that a text document
// takes as paragraph breaks of its own (U+2029, U+FDD0, U+FDD1) show as U+FFFD, so each line stays
// exactly one paragraph.
LoadedText SplitLines(QString text);

// The two loads: read the file and decode it. False when it cannot be opened or read, or holds
// more text than a document can (about a thousand million units).
bool LoadText(const std::string& fileName, LoadedText& out);
bool LoadTextW(const std::string& fileName, LoadedText& out);

} // namespace sorvane::ui
