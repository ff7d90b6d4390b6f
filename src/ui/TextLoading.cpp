#include "ui/TextLoading.h"

#include "engine/Gb18030.h"
#include "platform/PathOpen.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::ui {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Document positions are int: a text of more units cannot be shown. A narrow byte gives at most
// one unit, a UTF-16 pair of bytes exactly one.
constexpr std::size_t kMaxTextUnits = INT_MAX / 2;

// Closes a descriptor when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// O_NONBLOCK: opening a FIFO must not wait for a writer.
int OpenForReading(const std::string& fileName) {
    return platform::OpenPath(fileName, O_RDONLY | O_NONBLOCK);
}

// Reads up to `count` bytes at `offset`; fewer only at the end of the file. -1 on failure.
ssize_t ReadAt(int fd, char* buffer, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool IsBreak(char16_t c) {
    return c == u'\r' || c == u'\n';
}

} // namespace

TRVUnicodeTestResult TestUnicodeBytes(std::string_view head, std::uint64_t fileSize) {
    if (fileSize == 0)
        return rvutEmpty;
    if (fileSize % 2 != 0)
        return rvutNo;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))
        return rvutYes;
    const std::size_t end =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kUnicodeTestBytes));
    for (std::size_t i = 2; i < end && i < head.size(); ++i)
        if (byte(i) == 0)
            return rvutYes;
    return rvutProbably;
}

TRVUnicodeTestResult RV_TestFileUnicode(const std::string& fileName) {
    const FileHandle file(OpenForReading(fileName));
    if (file.get() < 0)
        return rvutError;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return rvutError;
    if (!S_ISREG(st.st_mode))
        return rvutEmpty;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kUnicodeTestBytes)),
                     '\0');
    const ssize_t got = ReadAt(file.get(), head.data(), head.size(), 0);
    if (got < 0 || static_cast<std::size_t>(got) != head.size())
        return rvutError;
    return TestUnicodeBytes(head, size);
}

std::u16string_view LoadedText::line(int i) const {
    const int start = lineStarts[static_cast<std::size_t>(i)];
    const int end = i + 1 < lineCount() ? lineStarts[static_cast<std::size_t>(i) + 1] - 1
                                        : static_cast<int>(text.size());
    return {reinterpret_cast<const char16_t*>(text.constData()) + start,
            static_cast<std::size_t>(end - start)};
}

bool ReadFileBytes(const std::string& fileName, std::string& bytes) {
    bytes.clear();
    const FileHandle file(OpenForReading(fileName));
    if (file.get() < 0)
        return false;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    if (static_cast<std::uint64_t>(st.st_size) > 2 * std::uint64_t{kMaxTextUnits} + 1)
        return false; // more than either load can show: refused before anything is read
    // The size is a hint only: files of /proc say 0 and still have text, others grow while read.
    // One byte more than it says lets the first read of an unchanged file end short.
    std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096);
    for (;;) {
        if (bytes.size() == capacity)
            capacity *= 2;
        const std::size_t filled = bytes.size();
        bytes.resize(capacity);
        const ssize_t n = ReadAt(file.get(), bytes.data() + filled, capacity - filled,
                                 static_cast<off_t>(filled));
        if (n < 0) {
            bytes.clear();
            return false;
        }
        bytes.resize(filled + static_cast<std::size_t>(n));
        if (bytes.size() < capacity)
            return true;
    }
}

LoadedText SplitLines(QString text) {
    LoadedText out;
    out.lineStarts.push_back(0);
    // Line ends only ever shrink, so the lines are written over the text they come from.
    char16_t* p = reinterpret_cast<char16_t*>(text.data());
    const qsizetype size = text.size();
    qsizetype w = 0;
    for (qsizetype r = 0; r < size; ++r) {
        char16_t c = p[r];
        if (c > u'\r' && c < 0x2029) {
            p[w++] = c;
            continue;
        }
        if (IsBreak(c)) {
            // CR LF and LF CR are one line end; CR CR and LF LF are two.
            if (r + 1 < size && IsBreak(p[r + 1]) && p[r + 1] != c)
                ++r;
            if (r + 1 < size) {
                p[w++] = u'\n';
                out.lineStarts.push_back(static_cast<int>(w));
            }
            continue;
        }
        if (c == 0x2029 || c == 0xFDD0 || c == 0xFDD1)
            c = kReplacement;
        p[w++] = c;
    }
    text.truncate(w);
    out.text = std::move(text);
    return out;
}

LoadedText DecodeNarrowText(std::string_view bytes) {
    QString text;
    if (IsValidUtf8(bytes)) {
        text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    } else {
        // The same decoder as the search uses for its GB18030 keyword forms, so what the search
        // found is what gets highlighted. No GB18030 character takes more units than bytes.
        text = QString(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
        const std::size_t units = DecodeGb18030(bytes, reinterpret_cast<char16_t*>(text.data()));
        text.truncate(static_cast<qsizetype>(units));
    }
    text.replace(QChar(u'\0'), QChar(u'?'));
    return SplitLines(std::move(text));
}

LoadedText DecodeUtf16Text(std::string_view bytes) {
    std::size_t pos = 0;
    bool bigEndian = false;
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            pos = 2;
        } else if (b0 == 0xFE && b1 == 0xFF) {
            pos = 2;
            bigEndian = true;
        }
    }
    const std::size_t units = (bytes.size() - pos) / 2;
    QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (std::size_t i = 0; i < units; ++i) {
        const auto hi = static_cast<unsigned char>(bytes[pos + 2 * i + (bigEndian ? 0 : 1)]);
        const auto lo = static_cast<unsigned char>(bytes[pos + 2 * i + (bigEndian ? 1 : 0)]);
        out[i] = static_cast<char16_t>((hi << 8) | lo);
    }
    // A high surrogate must be followed by a low one, and a low one preceded by a high one.
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < units && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF)
                ++i;
            else
                out[i] = kReplacement;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            out[i] = kReplacement;
        }
    }
    return SplitLines(std::move(text));
}

bool LoadText(const std::string& fileName, LoadedText& out) {
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes) || bytes.size() > kMaxTextUnits)
        return false;
    out = DecodeNarrowText(bytes);
    return true;
}

bool LoadTextW(const std::string& fileName, LoadedText& out) {
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes) || bytes.size() / 2 > kMaxTextUnits)
        return false;
    out = DecodeUtf16Text(bytes);
    return true;
}

} // namespace sorvane::ui
