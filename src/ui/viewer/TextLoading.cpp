// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer/TextLoading.h"

#include "engine/DocumentText.h"
#include "engine/EncodingDetection.h"
#include "engine/Gb18030.h"
#include "engine/Utf16Decoding.h"
#include "platform/FileReading.h"
#include "platform/RegularFileOpen.h"
#include "platform/UniqueFd.h"
#include "ui/viewer/ViewerMatch.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sorvane::ui {

TRVUnicodeTestResult TestUnicodeBytes(std::string_view head, std::uint64_t fileSize) {
    if (fileSize == 0)
        return rvutEmpty;
    if (fileSize % 2 != 0)
        return rvutNo;
    if (head.size() < 2)
        return rvutError;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    if (ByteOrderMarkOf(byte(0), byte(1)) != ByteOrderMark::None)
        return rvutYes;
    const std::size_t end =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kUnicodeTestBytes));
    for (std::size_t i = 2; i < end && i < head.size(); ++i)
        if (byte(i) == 0)
            return rvutYes;
    return rvutProbably;
}

void TextLoad::Stop() {
    stop_.store(true, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

std::vector<TextBatch> TextLoad::TakeBatches() {
    const std::lock_guard lock(mutex_);
    called_ = false;
    std::vector<TextBatch> taken;
    taken.swap(batches_);
    return taken;
}

void TextLoad::Hand(TextBatch batch) {
    const std::lock_guard lock(mutex_);
    if (!receiver_)
        return;
    batches_.push_back(std::move(batch));
    if (!called_) {
        called_ = true;
        QMetaObject::invokeMethod(receiver_, method_, Qt::QueuedConnection);
    }
}

namespace {

// True for the line that marks a page's start in a document's text (PageLine()).
bool IsPageLine(std::u16string_view line) {
    return line.starts_with(u"—— 第 ") && line.ends_with(u" 页 ——");
}

// Where the next byte `c` lies from a place on, remembered so that a text of lone CRs is not
// searched for an LF again from every CR.
class NextByte {
public:
    explicit NextByte(char c) : c_(c) {}
    std::size_t Find(const char* p, std::size_t pos, std::size_t limit) {
        if (found_ && at_ >= pos)
            return at_;
        const std::size_t from = !found_ && searchedTo_ > pos ? searchedTo_ : pos;
        const void* hit = from < limit ? std::memchr(p + from, c_, limit - from) : nullptr;
        if (hit) {
            found_ = true;
            at_ = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
            return at_;
        }
        found_ = false;
        searchedTo_ = limit;
        return limit;
    }
    void Reset() { *this = NextByte(c_); }

private:
    char c_;
    bool found_ = false;
    std::size_t at_ = 0;
    std::size_t searchedTo_ = 0;
};

using Clock = std::chrono::steady_clock;

class TextLoader {
public:
    TextLoader(std::shared_ptr<TextLoad> load, std::string fileName,
               const std::vector<std::u16string>& keywords, std::optional<TextEncoding> chosen)
        : load_(std::move(load)), fileName_(std::move(fileName)), chosen_(chosen),
          keywordCount_(keywords.size()), highlighter_(keywords, /*matchCase=*/false) {}

    void Run() {
        try {
            if (!Load()) {
                TextBatch failed;
                failed.failed = true;
                failed.finished = true;
                load_->Hand(std::move(failed));
            }
        } catch (const std::exception&) {
            // Out of memory and the like: the file is reported as one that cannot be read.
            TextBatch failed;
            failed.failed = true;
            failed.finished = true;
            load_->Hand(std::move(failed));
        }
    }

private:
    std::shared_ptr<TextLoad> load_;
    std::string fileName_;
    std::optional<TextEncoding> chosen_; // the user's choice, over the detection
    std::size_t keywordCount_;
    KeywordHighlighter highlighter_;

    const char* data_ = nullptr;
    TextEncoding encoding_ = TextEncoding::Utf8;
    std::size_t dataStart_ = 0;
    // A start of plain ASCII decides nothing: the first line that is not UTF-8 may still show
    // another encoding, and the lines come again decoded with it.
    bool watching_ = false;
    Utf8Validity utf8_;
    std::size_t scanWatched_ = 0; // bytes fed to utf8_

    // Indexing state: lines before lineStart_ are handed over; bytes before scan_ hold no line end
    // not yet taken.
    std::size_t lineStart_ = 0;
    std::size_t scan_ = 0;
    bool anyLine_ = false;
    std::size_t lineIndex_ = 0; // number of the next line
    NextByte nextLf_{'\n'};
    NextByte nextCr_{'\r'};

    TextBatch out_;
    Clock::time_point lastHand_ = Clock::now();
    bool documentText_ = false; // the text of a document, its page lines among it
    bool handedAny_ = false;

    bool Load() {
        const platform::RegularFile file = platform::OpenRegularFile(fileName_);
        if (file.kind == platform::RegularFile::Failed)
            return false;
        if (file.kind == platform::RegularFile::NotRegular) {
            // A FIFO or a device has no content to show; it is never opened for reading.
            out_.finished = true;
            load_->Hand(std::move(out_));
            return true;
        }
        platform::UniqueFd fd(file.fd);
        std::uint64_t size = file.size;
        // A document shows its text, read into a file in memory, as a UTF-8 file.
        if (load_->documents()) {
            DocumentTextOutcome outcome = DocumentTextOutcome::NotDocument;
            struct LoadHooks final : SearchHooks {
                const TextLoad& load;
                explicit LoadHooks(const TextLoad& l) : load(l) {}
                bool stopRequested() const override { return load.stopRequested(); }
            } hooks(*load_);
            platform::UniqueFd text(DocumentTextFile(fd.get(), hooks, &outcome));
            if (outcome == DocumentTextOutcome::Stopped)
                return true;
            struct stat st {};
            if (text.get() >= 0 && ::fstat(text.get(), &st) == 0) {
                fd = std::move(text);
                size = static_cast<std::uint64_t>(st.st_size);
                documentText_ = true;
            }
        }
        if (size > kMaxViewBytes)
            return false; // refused before a buffer of its size is asked for
        FileBytes& bytes = load_->Buffer();
        bytes.capacity = size == 0 ? static_cast<std::size_t>(platform::kUnsizedReadLimit)
                                   : static_cast<std::size_t>(size);
        bytes.data.reset(new char[bytes.capacity]);
        data_ = bytes.data.get();

        std::size_t avail = 0;
        std::size_t piece = std::size_t{64} << 10; // small first, so the first screen comes at once
        bool decided = false;
        bool eof = false;
        while (!eof) {
            if (load_->stopRequested())
                return true;
            const ssize_t n =
                ::read(fd.get(), bytes.data.get() + avail, std::min(piece, bytes.capacity - avail));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            avail += static_cast<std::size_t>(n);
            eof = n == 0 || avail == bytes.capacity;
            piece = std::min(piece * 4, std::size_t{4} << 20);
            if (!decided && (eof || avail >= std::min<std::uint64_t>(size, kUnicodeTestBytes))) {
                if (!Decide(std::string_view(data_, avail), size, eof))
                    return false;
                decided = true;
            }
            if (decided && !Process(avail, eof))
                return true; // stopped
        }
        return true;
    }

    bool Decide(std::string_view head, std::uint64_t size, bool eof) {
        const ByteOrderMark mark = head.size() >= 2
                                       ? ByteOrderMarkOf(static_cast<unsigned char>(head[0]),
                                                         static_cast<unsigned char>(head[1]))
                                       : ByteOrderMark::None;
        if (chosen_) {
            encoding_ = *chosen_;
            // A mark of the chosen byte order is no text.
            const bool marked =
                (encoding_ == TextEncoding::Utf16Le && mark == ByteOrderMark::LittleEndian) ||
                (encoding_ == TextEncoding::Utf16Be && mark == ByteOrderMark::BigEndian);
            dataStart_ = marked ? 2 : 0;
            lineStart_ = scan_ = dataStart_;
            return true;
        }
        const TRVUnicodeTestResult test =
            TestUnicodeBytes(head.substr(0, std::min(head.size(), kUnicodeTestBytes)), size);
        if (test == rvutError)
            return false;
        if (test != rvutYes) {
            // Narrow text: UTF-8, or the most likely of the other encodings by the file's start.
            encoding_ = DetectEncoding(head, eof).encoding;
            if (UnitSize(encoding_) != 1)
                encoding_ = TextEncoding::Utf8; // the UTF-16 test above said no
            watching_ = encoding_ == TextEncoding::Utf8 && !eof && IsAsciiText(head);
            return true;
        }
        if (mark != ByteOrderMark::None) {
            encoding_ =
                mark == ByteOrderMark::BigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
        } else {
            // Without a mark little-endian, unless its zero bytes say big-endian.
            encoding_ = DetectEncoding(head, eof).encoding == TextEncoding::Utf16Be
                            ? TextEncoding::Utf16Be
                            : TextEncoding::Utf16Le;
        }
        dataStart_ = mark == ByteOrderMark::None ? 0 : 2;
        lineStart_ = scan_ = dataStart_;
        return true;
    }

    // Indexes, decodes and highlights the complete lines among the first `avail` bytes, a few
    // megabytes at a time, so a pass begun anew over a file read far ahead does not decode it all
    // at once. False when the load was stopped.
    bool Process(std::size_t avail, bool eof) {
        constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
        for (;;) {
            const std::size_t limit = std::min(avail, scan_ + kBatchBytes);
            const bool end = eof && limit == avail;
            std::vector<std::uint64_t> starts;
            if (UnitSize(encoding_) == 1)
                IndexNarrow(limit, end, starts);
            else
                IndexUtf16(limit, end, starts);
            const std::size_t batchEnd = lineStart_;
            if (!Watch(batchEnd, end)) {
                Restart();
                continue; // the same bytes again, decoded the new way
            }
            if (!starts.empty())
                HighlightLines(starts, batchEnd);
            if (load_->stopRequested())
                return false;
            if (end)
                out_.finished = true;
            const bool due = Clock::now() - lastHand_ > std::chrono::milliseconds(25);
            if (out_.finished || out_.reset || (!out_.lineStarts.empty() && (due || !handedAny_))) {
                out_.encoding = encoding_;
                load_->Hand(std::move(out_));
                out_ = TextBatch();
                lastHand_ = Clock::now();
                handedAny_ = true;
            }
            if (limit == avail)
                return true;
        }
    }

    // Follows the lines after a start of plain ASCII while they are valid UTF-8. False when the
    // first that is not shows another encoding: the lines handed over must be decoded anew.
    bool Watch(std::size_t end, bool eof) {
        if (!watching_)
            return true;
        const std::size_t from = scanWatched_;
        scanWatched_ = end;
        utf8_.feed(std::string_view(data_ + from, end - from));
        if (!utf8_.invalid() && !(eof && !utf8_.valid()))
            return true;
        watching_ = false;
        const std::string_view text(data_, end);
        const std::size_t start = LateSampleStart(text);
        const TextEncoding late = DetectEncoding(text.substr(start), eof, false).encoding;
        if (late == TextEncoding::Utf8 || UnitSize(late) != 1)
            return true;
        encoding_ = late;
        return false;
    }

    void Restart() {
        lineStart_ = scan_ = dataStart_;
        anyLine_ = false;
        lineIndex_ = 0;
        nextLf_.Reset();
        nextCr_.Reset();
        out_ = TextBatch();
        out_.reset = true;
    }

    void AddLine(std::vector<std::uint64_t>& starts, std::size_t begin, unsigned breakUnits) {
        starts.push_back(LineStart::Pack(begin, breakUnits));
        anyLine_ = true;
    }

    // A line ends at CR LF, LF CR, a lone CR or a lone LF; text after the last line end is a line
    // only when it is not empty, and every text has at least one line.
    void IndexNarrow(std::size_t avail, bool eof, std::vector<std::uint64_t>& starts) {
        std::size_t pos = scan_;
        while (pos < avail) {
            const std::size_t lf = nextLf_.Find(data_, pos, avail);
            const std::size_t cr = nextCr_.Find(data_, pos, std::min(lf, avail));
            const std::size_t at = std::min(lf, cr);
            if (at >= avail) {
                pos = avail;
                break;
            }
            unsigned length = 1;
            if (at + 1 < avail) {
                const char next = data_[at + 1];
                if ((next == '\r' || next == '\n') && next != data_[at])
                    length = 2;
            } else if (!eof) {
                pos = at; // the next byte may make this a two-byte line end
                break;
            }
            AddLine(starts, lineStart_, length);
            lineStart_ = at + length;
            pos = lineStart_;
        }
        scan_ = pos;
        if (eof)
            FinishLines(avail, starts);
    }

    char16_t UnitAt(std::size_t at) const {
        const auto first = static_cast<unsigned char>(data_[at]);
        const auto second = static_cast<unsigned char>(data_[at + 1]);
        return static_cast<char16_t>(encoding_ == TextEncoding::Utf16Be ? (first << 8) | second
                                                                        : (second << 8) | first);
    }

    void IndexUtf16(std::size_t avail, bool eof, std::vector<std::uint64_t>& starts) {
        const std::size_t limit = avail - (avail - dataStart_) % 2; // an odd last byte is dropped
        std::size_t pos = scan_;
        for (; pos < limit; pos += 2) {
            const char16_t c = UnitAt(pos);
            if (c != u'\r' && c != u'\n')
                continue;
            unsigned length = 1;
            if (pos + 2 < limit) {
                const char16_t next = UnitAt(pos + 2);
                if ((next == u'\r' || next == u'\n') && next != c)
                    length = 2;
            } else if (!eof) {
                break;
            }
            AddLine(starts, lineStart_, length);
            lineStart_ = pos + 2 * length;
            pos = lineStart_ - 2;
        }
        scan_ = std::min(pos, limit);
        if (eof)
            FinishLines(limit, starts);
    }

    void FinishLines(std::size_t end, std::vector<std::uint64_t>& starts) {
        if (lineStart_ < end || !anyLine_) {
            AddLine(starts, lineStart_, 0);
            lineStart_ = end;
        }
    }

    void HighlightLines(const std::vector<std::uint64_t>& starts, std::size_t batchEnd) {
        const TextEncoding encoding = encoding_;
        const unsigned unit = UnitSize(encoding);
        std::u16string text;
        text.reserve((batchEnd - LineStart::Offset(starts.front())) / unit);
        std::u16string line;
        std::vector<std::size_t> bounds{0};
        bounds.reserve(starts.size() + 1);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::size_t begin = LineStart::Offset(starts[i]);
            const std::size_t next =
                i + 1 < starts.size() ? LineStart::Offset(starts[i + 1]) : batchEnd;
            const std::size_t end = next - LineStart::BreakUnits(starts[i]) * unit;
            DecodeLine(std::string_view(data_ + begin, end - begin), encoding, line);
            text += line;
            bounds.push_back(text.size());
            out_.lineLengths.push_back(static_cast<std::uint32_t>(line.size()));
        }
        std::vector<std::u16string_view> lines;
        lines.reserve(starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i)
            lines.emplace_back(text.data() + bounds[i], bounds[i + 1] - bounds[i]);

        const int firstLine = static_cast<int>(lineIndex_);
        MatchOutcome outcome;
        highlighter_.Match(lines, firstLine, outcome);
        std::vector<Occurrence> found;
        found.reserve(outcome.highlights.size());
        // A page's start is no text of the document: it holds no match.
        if (documentText_)
            std::erase_if(outcome.highlights, [&](const Highlight& h) {
                return IsPageLine(lines[static_cast<std::size_t>(h.line - firstLine)]);
            });
        for (const Highlight& h : outcome.highlights)
            found.push_back({h.line, h.start, h.length, h.keyword});
        // The rule that ends the whole pass, batch by batch: a later batch's occurrence is later.
        if (const auto last = FinalSelection(outcome, keywordCount_))
            out_.lastOfLastKeyword =
                Occurrence{last->line, last->start, last->length, last->keyword};
        std::sort(found.begin(), found.end(), DocumentOrder);
        out_.occurrences.insert(out_.occurrences.end(), found.begin(), found.end());
        out_.lineStarts.insert(out_.lineStarts.end(), starts.begin(), starts.end());
        out_.tailEnd = batchEnd;
        lineIndex_ += starts.size();
    }
};

} // namespace

std::shared_ptr<TextLoad> TextLoad::Start(const std::string& fileName,
                                          std::vector<std::u16string> keywords, QObject* receiver,
                                          const char* method, bool documents,
                                          std::optional<TextEncoding> encoding) {
    auto load = std::make_shared<TextLoad>();
    load->documents_ = documents;
    load->receiver_ = receiver;
    load->method_ = method;
    // Detached: a read blocked in the kernel (a dead network mount) never holds the window. The
    // thread owns a share of the load, so the bytes it writes outlive the window's interest.
    std::thread([load, fileName, keywords = std::move(keywords), encoding] {
        TextLoader(load, fileName, keywords, encoding).Run();
    }).detach();
    return load;
}

} // namespace sorvane::ui
