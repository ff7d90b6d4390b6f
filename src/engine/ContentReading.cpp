#include "engine/ContentReading.h"

#include "engine/Utf16Decoding.h"
#include "platform/FileReading.h"

#include <algorithm>
#include <memory>
#include <span>

namespace sorvane {
namespace {

// The read buffer, kept for the next file so a search over many small files allocates nothing.
// A call made while another is running on the same thread (from within a pump) gets its own.
class PieceBuffer {
public:
    explicit PieceBuffer(std::size_t size) {
        Spare& spare = spare_;
        if (!spare.inUse) {
            if (spare.size != size) {
                spare.data.reset(new char[size]);
                spare.size = size;
            }
            spare.inUse = true;
            borrowed_ = true;
            span_ = std::span<char>(spare.data.get(), size);
        } else {
            own_.reset(new char[size]);
            span_ = std::span<char>(own_.get(), size);
        }
    }
    ~PieceBuffer() {
        if (borrowed_)
            spare_.inUse = false;
    }
    PieceBuffer(const PieceBuffer&) = delete;
    PieceBuffer& operator=(const PieceBuffer&) = delete;

    std::span<char> span() const { return span_; }

private:
    struct Spare {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        bool inUse = false;
    };
    static thread_local Spare spare_;
    std::unique_ptr<char[]> own_;
    std::span<char> span_;
    bool borrowed_ = false;
};

thread_local PieceBuffer::Spare PieceBuffer::spare_;

// Tells the two kinds of file apart by their first two bytes and hands the text on: bytes as
// stored, or UTF-16 converted to UTF-8. Each call returns false when the sink wants no more.
class TextDecoder {
public:
    explicit TextDecoder(TextSink& sink) : sink_(sink) {}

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
        auto b0 = static_cast<unsigned char>(first);
        auto b1 = static_cast<unsigned char>(second);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
            mode_ = Mode::Utf16; // the mark itself is no text
            utf16_ = Utf16Decoder(b0 == 0xFE);
        } else {
            mode_ = Mode::Bytes; // the two bytes belong to the text
        }
    }

    // The two deciding bytes came in separate pieces and were kept in head_.
    bool decideByHead() {
        decide(head_[0], head_[1]);
        return mode_ == Mode::Utf16 || sink_.text(std::string_view(head_, 2));
    }

    TextSink& sink_;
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

namespace {

ReadOutcome ReadText(platform::FileReader& reader, TextSink& sink, SearchHooks& hooks, int* error) {
    // Set on every way out: a read that fails part way says so after the pieces before it.
    struct ErrorOut {
        platform::FileReader& reader;
        int* error;
        ~ErrorOut() {
            if (error)
                *error = reader.error();
        }
    } errorOut{reader, error};
    TextDecoder decoder(sink);
    platform::FilePiece piece;
    std::uint64_t expected = 0; // where the bytes delivered so far end
    bool first = true;
    while (reader.next(piece)) {
        if (!first) {
            hooks.pump();
            if (hooks.stopRequested())
                return ReadOutcome::Stopped;
        }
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
    return decoder.finish() ? ReadOutcome::Ended : ReadOutcome::SinkDone;
}

} // namespace

ReadOutcome ReadFileText(const std::string& path, TextSink& sink, SearchHooks& hooks,
                         std::size_t pieceSize, int* error) {
    PieceBuffer buffer(std::max<std::size_t>(pieceSize, 1));
    platform::FileReader reader(path, buffer.span());
    return ReadText(reader, sink, hooks, error);
}

ReadOutcome ReadFileText(platform::NearbyOpener& opener, const std::string& path, TextSink& sink,
                         SearchHooks& hooks, std::size_t pieceSize, int* error) {
    PieceBuffer buffer(std::max<std::size_t>(pieceSize, 1));
    platform::FileReader reader(opener, path, buffer.span());
    return ReadText(reader, sink, hooks, error);
}

} // namespace sorvane
