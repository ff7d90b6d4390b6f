// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MatchingLines.h"

#include "engine/CaselessSearch.h"
#include "engine/DocumentText.h"
#include "engine/EncodingDetection.h"
#include "engine/Gb18030.h"
#include "engine/TextEncoding.h"
#include "engine/Utf16Decoding.h"
#include "platform/PathOpen.h"
#include "platform/RegularFileOpen.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {
namespace {

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where the next `c` lies in `text` from `from` on (text.size() when none does).
std::size_t NextByte(std::string_view text, char c, std::size_t from) {
    const void* at = std::memchr(text.data() + from, c, text.size() - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : text.size();
}

// Cuts a text into lines and hands those that hold a keyword to the sink; a document's page
// starts count as lines of their own.
class LineCollector final : public PagedTextSink {
public:
    LineCollector(const std::vector<std::u16string>& keywords,
                  const KeywordHighlighter& highlighter, TextDecoding decoding,
                  MatchingLineSink& sink, const MatchingLinesOptions& options,
                  MatchingLinesResult& result)
        : highlighter_(highlighter), decoding_(decoding), sink_(sink),
          maxLineBytes_(std::max<std::size_t>(options.maxLineBytes, 4)), limit_(options.limit),
          result_(result) {
        // In text decoded from UTF-8 a keyword without U+FFFD occurs only where its UTF-8 bytes
        // do: most lines are passed over without being decoded.
        prefilter_ = decoding != TextDecoding::Gb18030;
        for (const std::u16string& keyword : keywords) {
            if (keyword.find(u'\uFFFD') != std::u16string::npos)
                prefilter_ = false;
            else if (!keyword.empty())
                finders_.emplace_back(LowerAscii(Utf8Of(keyword)));
        }
    }

    bool text(std::string_view piece) override {
        std::size_t i = 0;
        if (openBreak_ != 0 && !piece.empty()) {
            if (IsBreak(piece[0]) && piece[0] != openBreak_)
                i = 1; // the second half of a two-byte line end
            openBreak_ = 0;
        }
        const std::size_t n = piece.size();
        // The next LF and CR found, each looked for again only once passed: a text of lone CRs
        // is not searched for an LF from every one of them.
        std::size_t lf = 0;
        std::size_t cr = 0;
        bool known = false;
        while (i < n) {
            if (!known || lf < i)
                lf = NextByte(piece, '\n', i);
            if (!known || cr < i)
                cr = NextByte(piece, '\r', i);
            known = true;
            const std::size_t at = std::min(lf, cr);
            if (!append(piece.substr(i, at - i)))
                return false;
            if (at == n)
                break;
            if (!endLine())
                return false;
            const char c = piece[at];
            if (at + 1 == n) {
                openBreak_ = c; // the next piece may hold its second half
                i = n;
            } else {
                const char d = piece[at + 1];
                i = at + (IsBreak(d) && d != c ? 2 : 1);
            }
        }
        return true;
    }

    bool page(std::uint32_t number) override {
        // The page line, as the viewer shows it, ends at its own line end: it is the line
        // endLine() takes next.
        inPageLine_ = true;
        page_ = number;
        return text(PageLine(number));
    }

    bool zeros(std::uint64_t count) override {
        if (count == 0)
            return true;
        openBreak_ = 0;
        while (count > 0) {
            const std::size_t room = maxLineBytes_ - line_.size();
            if (count < room) {
                line_.append(static_cast<std::size_t>(count), '\0');
                return true;
            }
            line_.append(room, '\0');
            count -= room;
            if (!endPart())
                return false;
            // Whole parts of zero bytes hold no keyword: the holes of a sparse file cost nothing.
            count %= maxLineBytes_;
        }
        return true;
    }

    // The text has ended: text after the last line end is a line when it is not empty.
    bool finish() { return openBreak_ != 0 || line_.empty() || matchPart(); }

private:
    const KeywordHighlighter& highlighter_;
    TextDecoding decoding_;
    MatchingLineSink& sink_;
    std::size_t maxLineBytes_;
    std::uint64_t limit_;
    MatchingLinesResult& result_;

    std::string line_; // the bytes of the line so far (of its current part)
    std::uint64_t number_ = 1;
    bool continued_ = false;
    char openBreak_ = 0;          // CR or LF that ended the last piece
    bool inPageLine_ = false;     // the line being read is a page line
    std::uint32_t page_ = 0;      // the page being read, 0 before the first
    std::uint64_t pageFirst_ = 0; // the number of its first line after its page line
    std::u16string units_;
    MatchingLine out_;
    bool prefilter_ = false;
    std::vector<CaselessFinder> finders_;

    bool mayHoldKeyword() const {
        if (!prefilter_)
            return true;
        return std::any_of(finders_.begin(), finders_.end(),
                           [this](const CaselessFinder& f) { return f.occursIn(line_); });
    }

    bool append(std::string_view bytes) {
        while (line_.size() + bytes.size() > maxLineBytes_) {
            std::size_t cut = maxLineBytes_ - line_.size();
            if (decoding_ != TextDecoding::Gb18030) {
                // Not inside a UTF-8 character, when one starts close enough.
                std::size_t back = cut;
                while (back > 0 && cut - back < 4 && IsUtf8Continuation(bytes[back]))
                    --back;
                if (back > 0 && !IsUtf8Continuation(bytes[back]))
                    cut = back;
            }
            line_.append(bytes.substr(0, cut));
            bytes.remove_prefix(cut);
            if (!endPart())
                return false;
        }
        line_.append(bytes);
        return true;
    }

    bool endPart() {
        const bool more = matchPart();
        line_.clear();
        continued_ = true;
        return more;
    }

    bool endLine() {
        const bool more = matchPart();
        line_.clear();
        continued_ = false;
        ++number_;
        if (inPageLine_) {
            inPageLine_ = false;
            pageFirst_ = number_;
        }
        return more;
    }

    bool matchPart() {
        if (line_.empty() || inPageLine_ || !mayHoldKeyword())
            return true;
        units_.resize(line_.size());
        const std::size_t size = decoding_ == TextDecoding::Gb18030
                                     ? DecodeGb18030(line_, units_.data())
                                     : DecodeUtf8(line_, units_.data());
        const std::u16string_view view(units_.data(), size);
        MatchOutcome outcome;
        highlighter_.Match({view}, 0, outcome);
        if (outcome.highlights.empty())
            return true;
        if (++result_.matched > limit_)
            return true;
        out_.number = number_;
        out_.continued = continued_;
        out_.page = page_;
        out_.pageLine = page_ != 0 ? number_ - pageFirst_ + 1 : 0;
        out_.text.assign(view);
        out_.hits = std::move(outcome.highlights);
        return sink_.line(out_);
    }
};

// The first pass: whether the text is valid UTF-8, and the whole text when it is short.
class EncodingTest final : public TextSink {
public:
    explicit EncodingTest(std::size_t holdLimit) : holdLimit_(holdLimit) {}

    bool text(std::string_view piece) override {
        utf8_.feed(piece);
        hold(piece.size(), piece);
        return wanted();
    }

    bool zeros(std::uint64_t count) override {
        if (count == 0)
            return true;
        utf8_.feed(std::string_view("", 1));
        hold(count, {});
        return wanted();
    }

    bool validUtf8() const { return utf8_.valid(); }
    // The whole text, when it was short enough to keep.
    const std::string* held() const { return holding_ ? &held_ : nullptr; }

private:
    std::size_t holdLimit_;
    Utf8Validity utf8_;
    bool holding_ = true;
    std::string held_;

    void hold(std::uint64_t size, std::string_view bytes) {
        if (!holding_)
            return;
        if (held_.size() + size > holdLimit_) {
            holding_ = false;
            std::string().swap(held_);
        } else if (bytes.empty()) {
            held_.append(static_cast<std::size_t>(size), '\0');
        } else {
            held_.append(bytes);
        }
    }
    // Once the text is not kept, the rest matters only while the text may still be UTF-8.
    bool wanted() const { return holding_ || !utf8_.invalid(); }
};

class Gb18030Test final : public TextSink {
public:
    bool text(std::string_view piece) override {
        validity_.feed(piece);
        return !validity_.invalid();
    }
    bool valid() const { return validity_.valid(); }

private:
    Gb18030Validity validity_;
};

// Hands a text on as UTF-8, decoded from `encoding` as it comes.
class TranscodedText final : public TextSink {
public:
    TranscodedText(TextEncoding encoding, TextSink& sink) : transcoder_(encoding), sink_(sink) {}
    bool text(std::string_view piece) override {
        out_.clear();
        transcoder_.decode(piece, out_);
        return out_.empty() || sink_.text(out_);
    }
    bool finish() {
        out_.clear();
        transcoder_.finish(out_);
        return out_.empty() || sink_.text(out_);
    }

private:
    Utf8Transcoder transcoder_;
    TextSink& sink_;
    std::string out_;
};

// The first kDetectionSample bytes of a file (fewer when it is shorter) and its size.
struct FileHead {
    std::string bytes;
    std::uint64_t size = 0;
    bool whole() const { return bytes.size() == size; }
};

// Nothing when the file at `path` cannot be read.
std::optional<FileHead> HeadOf(const std::string& path) {
    const platform::RegularFile file = platform::OpenRegularFile(path);
    if (file.kind != platform::RegularFile::Opened)
        return std::nullopt;
    const platform::UniqueFd fd(file.fd);
    FileHead head;
    head.size = file.size;
    head.bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kDetectionSample)));
    const ssize_t got = ::pread(fd.get(), head.bytes.data(), head.bytes.size(), 0);
    head.bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    return head;
}

// The encoding the viewer decodes a file by when its start shows one of the encodings read
// through a transcoder (Big5, Shift_JIS, EUC-JP, EUC-KR, the Western and Cyrillic code pages);
// nothing for UTF-8, GB18030 and binary text, which keep their own rules below.
std::optional<TextEncoding> TranscodedEncoding(const std::optional<FileHead>& head) {
    if (!head)
        return std::nullopt;
    const EncodingGuess guess = DetectEncoding(head->bytes, head->whole());
    if (guess.binary || UnitSize(guess.encoding) != 1 || guess.encoding == TextEncoding::Utf8 ||
        guess.encoding == TextEncoding::Gb18030)
        return std::nullopt;
    return guess.encoding;
}

// The UTF-16 byte order of the file whose start is `head` when the viewer reads it as UTF-16
// without a mark: an even size, no mark and a zero byte among its first kUtf16TestBytes bytes;
// little-endian unless its start shows big-endian. Nothing for any other file (a marked one is read
// as UTF-16 by ReadFileText).
std::optional<TextEncoding> UnmarkedUtf16(const std::optional<FileHead>& head) {
    if (!head || head->size == 0 || head->size % 2 != 0)
        return std::nullopt;
    const std::string& bytes = head->bytes;
    if (bytes.size() < 2 ||
        ByteOrderMarkOf(static_cast<unsigned char>(bytes[0]),
                        static_cast<unsigned char>(bytes[1])) != ByteOrderMark::None)
        return std::nullopt;
    const std::size_t tested = std::min(kUtf16TestBytes, bytes.size());
    if (std::memchr(bytes.data() + 2, '\0', tested - 2) == nullptr)
        return std::nullopt;
    return DetectEncoding(bytes, head->whole()).encoding == TextEncoding::Utf16Be
               ? TextEncoding::Utf16Be
               : TextEncoding::Utf16Le;
}

MatchingLinesResult::Outcome OutcomeOf(ReadOutcome read) {
    switch (read) {
    case ReadOutcome::Ended:
        return MatchingLinesResult::Ended;
    case ReadOutcome::SinkDone:
        return MatchingLinesResult::Enough;
    case ReadOutcome::Stopped:
        break;
    }
    return MatchingLinesResult::Stopped;
}

} // namespace

MatchingLinesResult FindMatchingLines(const std::string& path,
                                      const std::vector<std::u16string>& keywords,
                                      MatchingLineSink& sink, SearchHooks& hooks,
                                      const MatchingLinesOptions& options) {
    MatchingLinesResult result;
    const auto failed = [&result](int error) {
        result.outcome = MatchingLinesResult::Failed;
        result.error = error;
        return result;
    };
    if (options.unchangedSince != 0) {
        struct stat st {};
        if (platform::StatPath(path, st, true) != 0)
            return failed(errno);
        const std::int64_t modified =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (modified > options.unchangedSince) {
            result.outcome = MatchingLinesResult::Changed;
            return result;
        }
    }

    const KeywordHighlighter highlighter(keywords, /*matchCase=*/false);
    if (options.documents) {
        const platform::RegularFile file = platform::OpenRegularFile(path);
        if (file.kind == platform::RegularFile::Failed)
            return failed(file.error);
        if (file.kind == platform::RegularFile::NotRegular)
            return result; // no content, as for its bytes
        const platform::UniqueFd fd(file.fd);
        // The extractor's text is UTF-8, read once as it comes.
        LineCollector lines(keywords, highlighter, TextDecoding::Utf8, sink, options, result);
        int error = 0;
        const DocumentTextOutcome outcome =
            ReadDocumentText(fd.get(), lines, hooks, &error, options.documentCache);
        result.document = outcome != DocumentTextOutcome::NotDocument;
        switch (outcome) {
        case DocumentTextOutcome::NotDocument:
            break; // its bytes, below
        case DocumentTextOutcome::Read:
            result.outcome =
                lines.finish() ? MatchingLinesResult::Ended : MatchingLinesResult::Enough;
            return result;
        case DocumentTextOutcome::SinkDone:
            result.outcome = MatchingLinesResult::Enough;
            return result;
        case DocumentTextOutcome::Stopped:
            result.outcome = MatchingLinesResult::Stopped;
            return result;
        case DocumentTextOutcome::Unreadable:
            return failed(error);
        }
    }

    const std::size_t pieceSize = std::max<std::size_t>(options.pieceSize, 1);
    int error = 0;
    // A text in another encoding becomes UTF-8 as it is read, as a marked UTF-16 file's does.
    const auto transcoded = [&](TextEncoding encoding) {
        LineCollector lines(keywords, highlighter, TextDecoding::Utf8, sink, options, result);
        TranscodedText units(encoding, lines);
        ReadOutcome read = ReadFileText(path, units, hooks, pieceSize, &error);
        if (read == ReadOutcome::Ended && !(units.finish() && lines.finish()))
            read = ReadOutcome::SinkDone;
        if (error != 0 && read != ReadOutcome::Stopped)
            return failed(error);
        result.outcome = OutcomeOf(read);
        return result;
    };
    // Both tests of the file's start look at the same bytes, read once.
    const std::optional<FileHead> head = HeadOf(path);
    if (const std::optional<TextEncoding> utf16 = UnmarkedUtf16(head))
        return transcoded(*utf16);

    EncodingTest test(pieceSize);
    ReadOutcome read = ReadFileText(path, test, hooks, pieceSize, &error);
    if (read == ReadOutcome::Stopped) {
        result.outcome = MatchingLinesResult::Stopped;
        return result;
    }
    if (error != 0)
        return failed(error);
    const std::string* held = read == ReadOutcome::Ended ? test.held() : nullptr;
    if (read == ReadOutcome::Ended && test.validUtf8()) {
        result.decoding = TextDecoding::Utf8;
    } else if (const std::optional<TextEncoding> encoding = TranscodedEncoding(head)) {
        return transcoded(*encoding);
    } else if (held) {
        result.decoding = IsValidGb18030(*held) ? TextDecoding::Gb18030 : TextDecoding::Utf8Lossy;
    } else {
        Gb18030Test gb;
        read = ReadFileText(path, gb, hooks, pieceSize, &error);
        if (read == ReadOutcome::Stopped) {
            result.outcome = MatchingLinesResult::Stopped;
            return result;
        }
        if (error != 0)
            return failed(error);
        result.decoding = read == ReadOutcome::Ended && gb.valid() ? TextDecoding::Gb18030
                                                                   : TextDecoding::Utf8Lossy;
    }

    LineCollector lines(keywords, highlighter, result.decoding, sink, options, result);
    if (held) {
        result.outcome = lines.text(*held) && lines.finish() ? MatchingLinesResult::Ended
                                                             : MatchingLinesResult::Enough;
        return result;
    }
    read = ReadFileText(path, lines, hooks, pieceSize, &error);
    if (read == ReadOutcome::Ended && !lines.finish())
        read = ReadOutcome::SinkDone;
    if (error != 0 && read != ReadOutcome::Stopped)
        return failed(error);
    result.outcome = OutcomeOf(read);
    return result;
}

std::vector<std::u16string> KeywordUnits(const TextList& keywords) {
    std::vector<std::u16string> units;
    units.reserve(keywords.size());
    for (const std::string& keyword : keywords) {
        std::u16string key(keyword.size(), u'\0');
        key.resize(DecodeUtf8(keyword, key.data()));
        units.push_back(std::move(key));
    }
    return units;
}

std::string Utf8Of(std::u16string_view units) {
    Utf16Decoder decoder(std::endian::native == std::endian::big);
    std::string out;
    decoder.decode(std::string_view(reinterpret_cast<const char*>(units.data()),
                                    units.size() * sizeof(char16_t)),
                   out);
    decoder.finish(out);
    return out;
}

} // namespace sorvane
