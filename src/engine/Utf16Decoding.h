#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 bytes that arrive in pieces, turned into UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

// What the first two bytes of a text say of it: FF FE starts UTF-16 little-endian, FE FF
// big-endian; the mark itself is no text.
enum class ByteOrderMark { None, LittleEndian, BigEndian };
ByteOrderMark ByteOrderMarkOf(unsigned char first, unsigned char second);

// A file of an even size without a mark is read as UTF-16 by the viewer, and so by its matching
// lines, when a zero byte stands among its first this many bytes (the mark's two places
// included).
inline constexpr std::size_t kUtf16TestBytes = 502;

// Decodes whole UTF-16 `bytes` (an odd last byte is dropped) into `out`, which has room for
// bytes.size() / 2 units, in native byte order, with every unpaired surrogate as U+FFFD, as
// Utf16Decoder does. Returns the number of units written: always bytes.size() / 2.
std::size_t DecodeUtf16Units(std::string_view bytes, bool bigEndian, char16_t* out);

// Keeps a unit's first byte and a high surrogate from one piece to the next, so pieces may end
// anywhere. An unpaired surrogate becomes U+FFFD (EF BF BD); a zero unit becomes a zero byte.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool bigEndian = false) : bigEndian_(bigEndian) {}

    // Appends to `out` the UTF-8 of the units that `bytes` completes.
    void decode(std::string_view bytes, std::string& out);

    // The same into `out`, which has room for MaxOutput(bytes.size()) bytes; returns the number
    // of bytes written.
    std::size_t decode(std::string_view bytes, char* out);

    // The most bytes of UTF-8 that a call with `size` bytes can write (held units included).
    static constexpr std::size_t MaxOutput(std::size_t size) { return (size / 2 + 2) * 3; }

    // The same for a run of `count` zero bytes, which may be huge: appends to `out` what the run's
    // first bytes complete and returns how many zero units follow that (each one zero byte of
    // UTF-8, left to the caller to stand for).
    std::uint64_t decodeZeros(std::uint64_t count, std::string& out);

    // The text ends: a high surrogate still waiting becomes U+FFFD, an odd last byte is dropped.
    void finish(std::string& out);

private:
    bool bigEndian_;
    int heldByte_ = -1;     // first byte of a unit whose second byte has not come yet
    char16_t heldHigh_ = 0; // high surrogate waiting for its low half

    char* put(char16_t unit, char* out);
};

} // namespace sorvane
