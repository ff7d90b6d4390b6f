#include "ui/viewer/TextLoading.h"

#include "engine/Gb18030.h"
#include "engine/Utf16Decoding.h"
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

using Clock = std::chrono::steady_clock;

// A block of the index closes at the first line start this far past its own.
constexpr std::uint64_t kBlockBytes = std::uint64_t{64} << 10;
// The first piece is small, so the first screen comes at once; later ones are larger.
constexpr std::size_t kFirstPiece = std::size_t{256} << 10;
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Lines are numbered with int: a file of more lines shows its first ones.
constexpr std::int64_t kMostLines = 0x7FFFFFF0;

// Whether bytes [from, to) of `source`, which begin and end at line starts, are valid GB18030:
// read in pieces cut after a line end, which no GB18030 character holds.
bool ValidGb18030(const TextSource& source, std::uint64_t from, std::uint64_t to) {
    std::string piece;
    std::string carry;
    while (from < to) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, to - from));
        piece.assign(carry);
        const std::size_t held = piece.size();
        piece.resize(held + want);
        const std::size_t got = source.ReadAt(from, piece.data() + held, want);
        piece.resize(held + got);
        from += got;
        const bool last = from >= to || got == 0;
        const std::size_t cut = last ? piece.size() : piece.find_last_of("\r\n") + 1;
        if (!IsValidGb18030(std::string_view(piece).substr(0, cut)))
            return false;
        carry.assign(piece, cut, std::string::npos);
        if (got == 0)
            break;
    }
    return true;
}

class TextLoader {
public:
    TextLoader(std::shared_ptr<TextLoad> load, TextOrigin origin,
               const std::vector<std::u16string>& keywords)
        : load_(std::move(load)), origin_(std::move(origin)),
          keywordCount_(static_cast<int>(keywords.size())),
          highlighter_(keywords, kPlainTextStyle + 1, /*matchCase=*/false) {}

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
    enum class Narrow { Utf8, Gb18030, Lossy };
    enum class Outcome { Done, Stopped, Again };

    std::shared_ptr<TextLoad> load_;
    TextOrigin origin_;
    int keywordCount_;
    KeywordHighlighter highlighter_;
    std::shared_ptr<const TextSource> source_;
    int fd_ = -1; // the source's descriptor, for finding holes; -1 for text held in memory
    std::uint64_t size_ = 0;
    bool holes_ = false;

    TextEncoding encoding_ = TextEncoding::Utf8;
    Narrow narrow_ = Narrow::Utf8;
    Utf8Validity utf8_;
    std::uint64_t gbCheckedTo_ = 0;
    std::uint64_t dataStart_ = 0;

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
        const auto statSize = static_cast<std::uint64_t>(st.st_size);
        if (statSize == 0) {
            // Texts of the kernel are read once, up to their end or the limit, and kept.
            std::string bytes(kUnsizedReadLimit, '\0');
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
        std::string head(
            static_cast<std::size_t>(std::min<std::uint64_t>(size_, kUnicodeTestBytes)), '\0');
        head.resize(source_->ReadAt(0, head.data(), head.size()));
        if (!Decide(head, statSize))
            return false;
        for (;;) {
            const Outcome outcome = Pass();
            if (outcome != Outcome::Again)
                return true;
            Restart();
        }
    }

    bool Decide(std::string_view head, std::uint64_t size) {
        const TRVUnicodeTestResult test = TestUnicodeBytes(head, size);
        if (test == rvutError)
            return false;
        if (test != rvutYes) {
            encoding_ = TextEncoding::Utf8;
            return true;
        }
        const ByteOrderMark mark = head.size() >= 2
                                       ? ByteOrderMarkOf(static_cast<unsigned char>(head[0]),
                                                         static_cast<unsigned char>(head[1]))
                                       : ByteOrderMark::None;
        encoding_ =
            mark == ByteOrderMark::BigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
        dataStart_ = mark == ByteOrderMark::None ? 0 : 2;
        lineStart_ = readPos_ = bufBase_ = dataStart_;
        return true;
    }

    TextEncoding Encoding() const {
        return narrow_ == Narrow::Gb18030 && encoding_ == TextEncoding::Utf8 ? TextEncoding::Gb18030
                                                                             : encoding_;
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
                   CutLine(buf_, bufBase_, lineStart_, Encoding(), atEnd_, span) == LineCut::Line) {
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
        if (encoding_ == TextEncoding::Utf8 && narrow_ == Narrow::Utf8 && !utf8_.valid() &&
            !ChooseAfterInvalidUtf8(lineStart_))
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
                   CutLine(buf_, bufBase_, lineStart_, Encoding(), false, span) == LineCut::Line)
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
        if (encoding_ == TextEncoding::Utf8 && !FollowNarrow(span))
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
        blockText_.resize(at + DecodeLine(bytes, Encoding(), blockText_.data() + at));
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

    // Follows what the bytes of the lines so far allow: UTF-8 while they are valid UTF-8, then
    // GB18030 while all of them are valid GB18030, then UTF-8 with replacements. False when lines
    // already taken must be decoded anew.
    bool FollowNarrow(const LineSpan& span) {
        const std::string_view whole(buf_.data() + (span.begin - bufBase_),
                                     static_cast<std::size_t>(span.next - span.begin));
        if (narrow_ == Narrow::Utf8) {
            utf8_.feed(whole);
            return !utf8_.invalid() || ChooseAfterInvalidUtf8(span.next);
        }
        if (narrow_ == Narrow::Gb18030 && span.next > gbCheckedTo_) {
            gbCheckedTo_ = span.next;
            if (!IsValidGb18030(whole)) {
                narrow_ = Narrow::Lossy;
                return false;
            }
        }
        return true;
    }

    bool ChooseAfterInvalidUtf8(std::uint64_t end) {
        gbCheckedTo_ = end;
        if (ValidGb18030(*source_, dataStart_, end)) {
            narrow_ = Narrow::Gb18030;
            return false;
        }
        // Lines taken so far were valid UTF-8, which decodes the same with replacements.
        narrow_ = Narrow::Lossy;
        return true;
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
            block_.hits = static_cast<std::uint32_t>(outcome.highlights.size());
            const Highlight* first = nullptr;
            for (const Highlight& h : outcome.highlights) {
                const Occurrence o{h.line, h.start, h.length, h.keyword};
                if (!first ||
                    DocumentOrder(o, {first->line, first->start, first->length, first->keyword}))
                    first = &h;
                // Each keyword is searched from the start: its last highlight is its last.
                if (h.keyword == keywordCount_ - 1)
                    out_.lastOfLastKeyword = o;
            }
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
        out_.encoding = Encoding();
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
                                          const char* method) {
    auto load = std::make_shared<TextLoad>();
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
    std::thread([load, own = std::move(own), keywords = std::move(keywords)] {
        TextLoader(load, own, keywords).Run();
    }).detach();
    return load;
}

} // namespace sorvane::ui
