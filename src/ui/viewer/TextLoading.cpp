// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer/TextLoading.h"

#include "engine/DocumentText.h"
#include "engine/EncodingDetection.h"
#include "engine/Gb18030.h"
#include "engine/Utf16Decoding.h"
#include "platform/FileReading.h"
#include "platform/RegularFileOpen.h"
#include "ui/viewer/ViewerMatch.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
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
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kUtf16TestBytes));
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

using Clock = std::chrono::steady_clock;

// A block of the index closes at the first line start this far past its own.
constexpr std::uint64_t kBlockBytes = std::uint64_t{64} << 10;
// The first piece is small, so the first screen comes at once; later ones are larger.
constexpr std::size_t kFirstPiece = std::size_t{256} << 10;
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Lines are numbered with int: a file of more lines shows its first ones.
constexpr std::int64_t kMostLines = 0x7FFFFFF0;

class TextLoader {
public:
    TextLoader(std::shared_ptr<TextLoad> load, TextOrigin origin,
               const std::vector<std::u16string>& keywords, std::optional<TextEncoding> chosen)
        : load_(std::move(load)), origin_(std::move(origin)), chosen_(chosen),
          keywordCount_(keywords.size()), highlighter_(keywords, /*matchCase=*/false) {}

    ~TextLoader() {
        if (origin_.descriptor >= 0)
            ::close(origin_.descriptor);
    }

    void Run() {
        try {
            if (!Load())
                Fail();
        } catch (const std::exception&) {
            // Out of memory and the like: the file is reported as one that cannot be read.
            Fail();
        }
    }

private:
    enum class Outcome { Done, Stopped, Again };

    std::shared_ptr<TextLoad> load_;
    TextOrigin origin_;
    std::optional<TextEncoding> chosen_; // the user's choice, over the detection
    std::size_t keywordCount_;
    KeywordHighlighter highlighter_;
    std::shared_ptr<const TextSource> source_;
    int fd_ = -1; // the source's descriptor, for finding holes; -1 for text held in memory
    std::uint64_t size_ = 0;
    bool holes_ = false;
    bool documentText_ = false; // the text of a document, its page lines among it

    TextEncoding encoding_ = TextEncoding::Utf8;
    std::uint64_t dataStart_ = 0;
    // A start of plain ASCII decides nothing: the first line that is not UTF-8 may still show
    // another encoding, and the blocks come again decoded with it.
    bool watching_ = false;
    Utf8Validity utf8_;
    std::uint64_t lateFrom_ = UINT64_MAX; // start of the first line with a byte above 0x7F

    // The pass: bytes [bufBase_, bufBase_ + buf_.size()) are held; lines before lineStart_ are
    // taken; reading goes on at readPos_.
    std::string buf_;
    std::uint64_t bufBase_ = 0;
    std::uint64_t lineStart_ = 0;
    std::uint64_t readPos_ = 0;
    bool atEnd_ = false;
    std::int64_t lineNo_ = 0;
    std::uint64_t unitsBefore_ = 0;
    std::uint64_t longest_ = 0;

    // The block being filled: its lines decoded one after another, for counting occurrences.
    TextBlock block_;
    std::u16string blockText_;
    std::vector<std::size_t> bounds_;

    TextBatch out_;
    Clock::time_point lastHand_ = Clock::now();
    bool handedAny_ = false;

    void Fail() {
        TextBatch failed;
        failed.failed = true;
        failed.finished = true;
        load_->Hand(std::move(failed));
    }

    void Finish() {
        out_.finished = true;
        Hand();
    }

    bool Load() {
        int fd = -1;
        struct stat st {};
        std::shared_ptr<const TextSource> opened;
        if (origin_.descriptor >= 0) {
            fd = origin_.descriptor;
            origin_.descriptor = -1;
            opened = std::make_shared<const TextSource>(fd);
            if (::fstat(fd, &st) != 0)
                return false;
            if (!S_ISREG(st.st_mode)) {
                Finish();
                return true;
            }
        } else {
            const platform::RegularFile file = platform::OpenRegularFile(origin_.path);
            if (file.kind == platform::RegularFile::Failed)
                return false;
            if (file.kind == platform::RegularFile::NotRegular) {
                // A FIFO or a device has no content to show; it is never opened for reading.
                Finish();
                return true;
            }
            fd = file.fd;
            opened = std::make_shared<const TextSource>(fd);
            st.st_size = static_cast<off_t>(file.size);
            st.st_blocks = static_cast<blkcnt_t>(file.blocks);
        }
        // A document shows its text, read into a file in memory, as a UTF-8 file.
        if (load_->documents()) {
            DocumentTextOutcome outcome = DocumentTextOutcome::NotDocument;
            struct LoadHooks final : SearchHooks {
                const TextLoad& load;
                explicit LoadHooks(const TextLoad& l) : load(l) {}
                bool stopRequested() const override { return load.stopRequested(); }
            } hooks(*load_);
            const int text = DocumentTextFile(fd, hooks, &outcome);
            if (outcome == DocumentTextOutcome::Stopped) {
                if (text >= 0)
                    ::close(text);
                return true;
            }
            if (text >= 0) {
                opened = std::make_shared<const TextSource>(text);
                if (::fstat(text, &st) != 0)
                    return false;
                fd = text;
                documentText_ = true;
            }
        }
        const auto statSize = static_cast<std::uint64_t>(st.st_size);
        if (statSize == 0) {
            // Texts of the kernel are read once, up to their end or the limit, and kept.
            std::string bytes(static_cast<std::size_t>(platform::kUnsizedReadLimit), '\0');
            std::size_t got = 0;
            for (;;) {
                const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0 || (got += static_cast<std::size_t>(n)) == bytes.size())
                    break;
            }
            opened.reset();
            bytes.resize(got);
            bytes.shrink_to_fit();
            size_ = bytes.size();
            source_ = std::make_shared<const TextSource>(std::move(bytes));
        } else {
            size_ = statSize;
            fd_ = fd;
            holes_ = static_cast<std::uint64_t>(st.st_blocks) * 512 < statSize;
            source_ = std::move(opened);
            if (statSize >= (std::uint64_t{4} << 20))
                (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size_, kDetectionSample)),
                         '\0');
        head.resize(source_->ReadAt(0, head.data(), head.size()));
        if (!Decide(head, size_, head.size() >= size_))
            return false;
        for (;;) {
            const Outcome outcome = Pass();
            if (outcome != Outcome::Again)
                return true;
            Restart();
        }
    }

    // Chooses the encoding from the first bytes `head` of a text of `size` bytes (`eof`: they
    // are all of it).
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
            lineStart_ = readPos_ = bufBase_ = dataStart_;
            return true;
        }
        const TRVUnicodeTestResult test =
            TestUnicodeBytes(head.substr(0, std::min(head.size(), kUtf16TestBytes)), size);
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
        lineStart_ = readPos_ = bufBase_ = dataStart_;
        return true;
    }

    void Restart() {
        buf_.clear();
        bufBase_ = lineStart_ = readPos_ = dataStart_;
        atEnd_ = false;
        lineNo_ = 0;
        unitsBefore_ = 0;
        longest_ = 0;
        block_ = TextBlock();
        blockText_.clear();
        bounds_.clear();
        out_ = TextBatch();
        out_.reset = true;
    }

    Outcome Pass() {
        for (;;) {
            LineSpan span;
            while (lineNo_ < kMostLines &&
                   CutLine(buf_, bufBase_, lineStart_, encoding_, atEnd_, span) == LineCut::Line) {
                if (!AddLine(span))
                    return Outcome::Again;
            }
            if (atEnd_ || lineNo_ >= kMostLines)
                break;
            if (load_->stopRequested())
                return Outcome::Stopped;
            if (!ReadMore())
                return Outcome::Again;
        }
        // A character cut at the end is no UTF-8 either.
        if (watching_ && !utf8_.valid() && !Late())
            return Outcome::Again;
        if (lineNo_ == 0)
            AddLine({dataStart_, dataStart_, dataStart_}); // every text has a line
        CloseBlock(lineStart_);
        Finish();
        return Outcome::Done;
    }

    void DropTakenBytes() {
        buf_.erase(0, static_cast<std::size_t>(lineStart_ - bufBase_));
        bufBase_ = lineStart_;
        if (buf_.capacity() > 4 * kPiece && buf_.size() < kPiece)
            buf_.shrink_to_fit();
    }

    // Drops the bytes of the lines taken and reads the next piece, passing over holes. False when
    // the pass must begin again.
    bool ReadMore() {
        DropTakenBytes();
        if (readPos_ >= size_) {
            atEnd_ = true;
            return true;
        }
        std::uint64_t until = size_;
        if (holes_) {
            const off_t data = ::lseek(fd_, static_cast<off_t>(readPos_), SEEK_DATA);
            if (data < 0 && errno != ENXIO) {
                holes_ = false; // the file system cannot tell: everything is read
            } else {
                const std::uint64_t dataAt =
                    data < 0 ? size_ : std::min(size_, static_cast<std::uint64_t>(data));
                if (dataAt > readPos_) {
                    const bool going = Zeros(dataAt - readPos_);
                    atEnd_ = readPos_ >= size_;
                    return going;
                }
                const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
                if (hole > data)
                    until = std::min(size_, static_cast<std::uint64_t>(hole));
            }
        }
        const std::size_t piece = handedAny_ ? kPiece : kFirstPiece;
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece, until - readPos_));
        const std::size_t held = buf_.size();
        buf_.resize(held + want);
        const std::size_t got = source_->ReadAt(readPos_, buf_.data() + held, want);
        buf_.resize(held + got);
        readPos_ += got;
        // A file that shrank ends where its bytes do.
        if (got == 0 || readPos_ >= size_)
            atEnd_ = true;
        return true;
    }

    // A hole of `count` zero bytes at readPos_: no line end and no keyword lies in it. Whole lines
    // of zeros are counted without being read or decoded; the bytes held never pass the longest
    // line. False when the pass must begin again.
    bool Zeros(std::uint64_t count) {
        while (count > 0 && lineNo_ < kMostLines) {
            const std::uint64_t pending = bufBase_ + buf_.size() - lineStart_;
            if (pending == 0 && count >= kMaxLineBytes) {
                ZeroLine();
                count -= kMaxLineBytes;
                continue;
            }
            // Less than a line is held (the cut would have taken it): fill up to a whole one.
            const std::uint64_t take = std::min<std::uint64_t>(count, kMaxLineBytes - pending);
            buf_.append(static_cast<std::size_t>(take), '\0');
            readPos_ += take;
            count -= take;
            LineSpan span;
            while (lineNo_ < kMostLines &&
                   CutLine(buf_, bufBase_, lineStart_, encoding_, false, span) == LineCut::Line)
                if (!AddLine(span))
                    return false;
            DropTakenBytes();
        }
        readPos_ += count; // past the most lines: nothing more is shown
        return true;
    }

    // One line of kMaxLineBytes zero bytes at lineStart_, a block of its own.
    void ZeroLine() {
        CloseBlock(lineStart_);
        TextBlock zeros;
        zeros.offset = lineStart_;
        zeros.firstUnit = unitsBefore_;
        zeros.firstLine = static_cast<std::int32_t>(lineNo_);
        zeros.lines = 1;
        out_.blocks.push_back(zeros);
        unitsBefore_ += kMaxLineBytes / UnitSize(encoding_) + 1;
        longest_ = std::max<std::uint64_t>(longest_, kMaxLineBytes);
        ++lineNo_;
        lineStart_ += kMaxLineBytes;
        bufBase_ = lineStart_;
        readPos_ += kMaxLineBytes;
        out_.end = lineStart_;
        HandWhenDue();
    }

    // Takes one line into the block. False when the decoding chosen so far no longer holds and
    // the pass must begin again.
    bool AddLine(const LineSpan& span) {
        const std::string_view bytes(buf_.data() + (span.begin - bufBase_),
                                     static_cast<std::size_t>(span.contentEnd - span.begin));
        if (watching_ && !Watch(span))
            return false;
        if (block_.lines == 0) {
            block_.offset = span.begin;
            block_.firstUnit = unitsBefore_;
            block_.firstLine = static_cast<std::int32_t>(lineNo_);
            bounds_.assign(1, 0);
        }
        // Decoded straight into the block's text: a line may be megabytes long.
        const std::size_t at = blockText_.size();
        blockText_.resize(at + bytes.size());
        blockText_.resize(at + DecodeLine(bytes, encoding_, blockText_.data() + at));
        bounds_.push_back(blockText_.size());
        ++block_.lines;
        ++lineNo_;
        unitsBefore_ += blockText_.size() - at + 1;
        longest_ = std::max<std::uint64_t>(longest_, bytes.size());
        lineStart_ = span.next;
        if (span.next - block_.offset >= kBlockBytes)
            CloseBlock(span.next);
        return true;
    }

    // Follows the lines after a start of plain ASCII while they are valid UTF-8. False when the
    // first that is not shows another encoding: the blocks taken must be decoded anew.
    bool Watch(const LineSpan& span) {
        const std::string_view whole(buf_.data() + (span.begin - bufBase_),
                                     static_cast<std::size_t>(span.next - span.begin));
        if (lateFrom_ == UINT64_MAX && !IsAsciiText(whole))
            lateFrom_ = span.begin;
        utf8_.feed(whole);
        return !utf8_.invalid() || Late();
    }

    // The encoding the lines from the first one with a byte above 0x7F show. False when it is
    // another narrow one than UTF-8: the pass begins again with it. Otherwise the text stays
    // UTF-8, with replacements, as decoded so far.
    bool Late() {
        watching_ = false;
        if (lateFrom_ == UINT64_MAX)
            return true;
        std::string sample(kDetectionSample, '\0');
        sample.resize(source_->ReadAt(lateFrom_, sample.data(), sample.size()));
        const bool whole = lateFrom_ + sample.size() >= size_;
        const TextEncoding late = DetectEncoding(sample, whole, false).encoding;
        if (late == TextEncoding::Utf8 || UnitSize(late) != 1)
            return true;
        encoding_ = late;
        return false;
    }

    void CloseBlock(std::uint64_t end) {
        if (block_.lines == 0)
            return;
        if (keywordCount_ > 0) {
            std::vector<std::u16string_view> lines;
            lines.reserve(block_.lines);
            for (std::size_t i = 0; i + 1 < bounds_.size(); ++i)
                lines.emplace_back(blockText_.data() + bounds_[i], bounds_[i + 1] - bounds_[i]);
            MatchOutcome outcome;
            highlighter_.Match(lines, block_.firstLine, outcome);
            // A page's start is no text of the document: it holds no match.
            if (documentText_)
                std::erase_if(outcome.highlights, [&](const Highlight& h) {
                    return IsPageLine(lines[static_cast<std::size_t>(h.line - block_.firstLine)]);
                });
            block_.hits = static_cast<std::uint32_t>(outcome.highlights.size());
            const Highlight* first = nullptr;
            for (const Highlight& h : outcome.highlights) {
                const Occurrence o{h.line, h.start, h.length, h.keyword};
                if (!first ||
                    DocumentOrder(o, {first->line, first->start, first->length, first->keyword}))
                    first = &h;
            }
            // The rule that ends the whole pass, block by block: a later block's occurrence is
            // later.
            if (const auto last = FinalSelection(outcome, keywordCount_))
                out_.lastOfLastKeyword =
                    Occurrence{last->line, last->start, last->length, last->keyword};
            if (first) {
                block_.firstHit = first->line - block_.firstLine;
                block_.firstKeyword = first->keyword;
            }
        }
        out_.blocks.push_back(block_);
        out_.end = end;
        block_ = TextBlock();
        // What a long line took is given back: memory stays with the usual block.
        if (blockText_.capacity() > kPiece)
            std::u16string().swap(blockText_);
        blockText_.clear();
        bounds_.clear();
        HandWhenDue();
    }

    void HandWhenDue() {
        if (out_.blocks.empty() ||
            (handedAny_ && !out_.reset && Clock::now() - lastHand_ < std::chrono::milliseconds(25)))
            return;
        Hand();
    }

    void Hand() {
        out_.encoding = encoding_;
        out_.document = documentText_;
        out_.source = source_;
        out_.longestLine = longest_;
        load_->Hand(std::move(out_));
        out_ = TextBatch();
        lastHand_ = Clock::now();
        handedAny_ = true;
    }
};

} // namespace

std::shared_ptr<TextLoad> TextLoad::Start(const TextOrigin& origin,
                                          std::vector<std::u16string> keywords, QObject* receiver,
                                          const char* method, bool documents,
                                          std::optional<TextEncoding> encoding) {
    auto load = std::make_shared<TextLoad>();
    load->documents_ = documents;
    load->receiver_ = receiver;
    load->method_ = method;
    TextOrigin own{origin.path, -1};
    // The caller's descriptor stays the caller's: the load reads a duplicate of its own. One
    // that cannot be taken leaves no path to open either: the text cannot be read.
    if (origin.descriptor >= 0) {
        own.descriptor = ::fcntl(origin.descriptor, F_DUPFD_CLOEXEC, 0);
        if (own.descriptor < 0)
            own.path.clear();
    }
    // Detached: a read blocked in the kernel (a dead network mount) never holds the window. The
    // thread owns a share of the load, so what it hands over outlives the window's interest.
    std::thread([load, own = std::move(own), keywords = std::move(keywords), encoding] {
        TextLoader(load, own, keywords, encoding).Run();
    }).detach();
    return load;
}

} // namespace sorvane::ui
