// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ContentReading.h"

#include "engine/CachedExtraction.h"
#include "engine/Utf16Decoding.h"
#include "extract/DocumentExtractor.h"
#include "extract/DocumentKind.h"
#include "platform/FileReading.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <unistd.h>

namespace sorvane {
namespace {

// The thread's read buffer of `size` bytes, kept for the next file so a search over many small
// files allocates nothing. One file is read at a time on a thread.
std::span<char> PieceBuffer(std::size_t size) {
    thread_local std::unique_ptr<char[]> data;
    thread_local std::size_t held = 0;
    if (held != size) {
        data.reset(new char[size]);
        held = size;
    }
    return {data.get(), size};
}

// Tells the two kinds of file apart by their first two bytes and hands the text on: bytes as
// stored, or UTF-16 converted to UTF-8. Each call returns false when the sink wants no more.
class TextDecoder {
public:
    // `size`: the file's length as it was opened, 0 when unknown.
    TextDecoder(TextSink& sink, std::uint64_t size) : sink_(sink), size_(size) {}

    bool bytes(std::string_view data) {
        if (mode_ == Mode::Unknown && headSize_ == 0 && data.size() >= 2) {
            // The usual case: the first piece holds both bytes that decide.
            decide(data[0], data[1]);
            if (mode_ == Mode::Utf16)
                data.remove_prefix(2);
        }
        while (mode_ == Mode::Unknown && !data.empty()) {
            head_[headSize_++] = data.front();
            data.remove_prefix(1);
            if (headSize_ == 2 && !decideByHead())
                return false;
        }
        if (data.empty())
            return true;
        if (mode_ == Mode::Bytes)
            return sink_.text(data);
        // The buffer only grows, so it is zero-filled once per file, not once per piece.
        const std::size_t room = Utf16Decoder::MaxOutput(data.size());
        if (out_.size() < room)
            out_.resize(room);
        const std::size_t written = utf16_.decode(data, out_.data());
        return written == 0 || sink_.text(std::string_view(out_.data(), written));
    }

    bool zeros(std::uint64_t count) {
        while (mode_ == Mode::Unknown && count > 0) {
            head_[headSize_++] = 0;
            --count;
            if (headSize_ == 2 && !decideByHead())
                return false;
        }
        if (count == 0)
            return true;
        if (mode_ == Mode::Bytes)
            return sink_.zeros(count);
        out_.clear();
        std::uint64_t units = utf16_.decodeZeros(count, out_);
        if (!out_.empty() && !sink_.text(out_))
            return false;
        return units == 0 || sink_.zeros(units);
    }

    bool finish() {
        if (mode_ == Mode::Unknown) // fewer than two bytes: a byte file
            return headSize_ == 0 || sink_.text(std::string_view(head_, headSize_));
        if (mode_ == Mode::Bytes)
            return true;
        out_.clear();
        utf16_.finish(out_);
        return out_.empty() || sink_.text(out_);
    }

private:
    enum class Mode { Unknown, Bytes, Utf16 };

    void decide(char first, char second) {
        const ByteOrderMark mark =
            ByteOrderMarkOf(static_cast<unsigned char>(first), static_cast<unsigned char>(second));
        if (mark != ByteOrderMark::None) {
            mode_ = Mode::Utf16; // the mark itself is no text
            utf16_ = Utf16Decoder(mark == ByteOrderMark::BigEndian);
        } else {
            mode_ = Mode::Bytes; // the two bytes belong to the text
            if (size_ != 0)
                sink_.expect(size_);
        }
    }

    // The two deciding bytes came in separate pieces and were kept in head_.
    bool decideByHead() {
        decide(head_[0], head_[1]);
        return mode_ == Mode::Utf16 || sink_.text(std::string_view(head_, 2));
    }

    TextSink& sink_;
    std::uint64_t size_;
    Mode mode_ = Mode::Unknown;
    char head_[2] = {};
    int headSize_ = 0;
    Utf16Decoder utf16_;
    std::string out_;
};

} // namespace

bool TextSink::zeros(std::uint64_t count) {
    static constexpr char kBlock[4096] = {};
    while (count > 0) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kBlock));
        if (!text(std::string_view(kBlock, n)))
            return false;
        count -= n;
    }
    return true;
}

std::string PageLine(std::uint32_t number) {
    return "—— 第 " + std::to_string(number) + " 页 ——\n";
}

namespace {

// A document's text on its way to a TextSink, page lines added when asked for.
class DocumentText final : public extract::DocumentTextSink {
public:
    DocumentText(TextSink& sink, SearchHooks& hooks, bool pageLines)
        : sink_(sink), hooks_(hooks), pageLines_(pageLines) {}
    bool text(std::string_view piece) override { return sink_.text(piece); }
    bool page(std::uint32_t number) override { return !pageLines_ || sink_.text(PageLine(number)); }
    bool stopRequested() const override { return hooks_.stopRequested(); }

private:
    TextSink& sink_;
    SearchHooks& hooks_;
    bool pageLines_;
};

// When the file whose first piece is `first` is a document, reads its text instead of its bytes
// and gives the outcome; `error` is set when it could not be read. Nothing for any other file.
std::optional<ReadOutcome> ReadDocument(platform::FileReader& reader,
                                        const platform::FilePiece& first, TextSink& sink,
                                        SearchHooks& hooks, const DocumentReading& documents,
                                        int& error) {
    std::string_view head(first.data, first.size);
    std::string more; // when the piece is shorter than what recognition wants
    if (head.size() < extract::kDocumentHeadSize && reader.size() > head.size()) {
        more.resize(extract::kDocumentHeadSize);
        const ssize_t got = ::pread(reader.fd(), more.data(), more.size(), 0);
        more.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (more.size() > head.size())
            head = more;
    }
    if (!extract::MayBeDocument(head))
        return std::nullopt;
    const extract::DocumentKind kind = extract::DocumentKindOf(reader.fd(), head, reader.size());
    if (kind == extract::DocumentKind::None)
        return std::nullopt;
    DocumentText text(sink, hooks, documents.pageLines);
    sink.utf8();
    switch (ExtractDocumentText(reader.fd(), kind, *documents.extractor, documents.cache, text,
                                error)) {
    case extract::ExtractOutcome::Read:
        sink.end();
        return ReadOutcome::Ended;
    case extract::ExtractOutcome::Unreadable:
        return ReadOutcome::Ended;
    case extract::ExtractOutcome::SinkDone:
        return ReadOutcome::SinkDone;
    case extract::ExtractOutcome::Stopped:
        return ReadOutcome::Stopped;
    }
    return ReadOutcome::Ended;
}

ReadOutcome ReadText(platform::FileReader& reader, TextSink& sink, SearchHooks& hooks, int* error,
                     const DocumentReading& documents) {
    int documentError = 0;
    // Set on every way out: a read that fails part way says so after the pieces before it.
    struct ErrorOut {
        platform::FileReader& reader;
        const int& documentError;
        int* error;
        ~ErrorOut() {
            if (error)
                *error = documentError != 0 ? documentError : reader.error();
        }
    } errorOut{reader, documentError, error};
    TextDecoder decoder(sink, reader.size());
    platform::FilePiece piece;
    std::uint64_t expected = 0; // where the bytes delivered so far end
    bool first = true;
    while (reader.next(piece)) {
        if (first && documents.extractor && piece.offset == 0 && reader.fd() >= 0) {
            if (const std::optional<ReadOutcome> outcome =
                    ReadDocument(reader, piece, sink, hooks, documents, documentError))
                return *outcome;
        }
        if (!first && hooks.stopRequested())
            return ReadOutcome::Stopped;
        first = false;
        // Bytes the reader skipped are the zero bytes of a hole.
        if (piece.offset > expected && !decoder.zeros(piece.offset - expected))
            return ReadOutcome::SinkDone;
        if (!decoder.bytes(std::string_view(piece.data, piece.size)))
            return ReadOutcome::SinkDone;
        expected = piece.offset + piece.size;
    }
    if (reader.end() > expected && !decoder.zeros(reader.end() - expected))
        return ReadOutcome::SinkDone;
    if (!decoder.finish())
        return ReadOutcome::SinkDone;
    sink.end();
    return ReadOutcome::Ended;
}

} // namespace

ReadOutcome ReadFileText(const std::string& path, TextSink& sink, SearchHooks& hooks,
                         std::size_t pieceSize, int* error, DocumentReading documents) {
    const std::span<char> buffer = PieceBuffer(std::max<std::size_t>(pieceSize, 1));
    platform::FileReader reader(path, buffer);
    return ReadText(reader, sink, hooks, error, documents);
}

ReadOutcome ReadFileText(platform::NearbyOpener& opener, const std::string& path, TextSink& sink,
                         SearchHooks& hooks, std::size_t pieceSize, int* error,
                         platform::Listed listed, DocumentReading documents) {
    const std::span<char> buffer = PieceBuffer(std::max<std::size_t>(pieceSize, 1));
    platform::FileReader reader(opener, path, buffer, listed);
    return ReadText(reader, sink, hooks, error, documents);
}

} // namespace sorvane
