// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Utf16Decoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvane {
namespace {

constexpr bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Writes one code point as 1 to 4 bytes of UTF-8 and returns the new end; U+FFFD, for example,
// gives EF BF BD. Surrogates never reach it, because put sorts them out first.
char* AppendUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

constexpr char32_t kReplacement = 0xFFFD;

// Units are taken eight at a time while all eight are below 0x80, which is most of any text
// that is mostly ASCII: each becomes its low byte.
constexpr std::size_t kBlockBytes = 16;

#if defined(__SSE2__)
// Writes the eight units at `p` as eight bytes when every one is below 0x80.
inline bool PackAsciiBlock(const unsigned char* p, bool bigEndian, char* out) {
    // An unaligned 16-byte load holds eight units. For big-endian, each 16-bit lane swaps its
    // bytes so that it reads as the unit's value.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (bigEndian)
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    // A unit is below 0x80 exactly when its 0xFF80 bits are zero. The compare sets both bytes of
    // each lane that passes, so only 0xFFFF means all eight units pass.
    const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
        return false;
    // The saturating pack turns each lane into its low byte, which is exact here because every
    // unit is below 0x80. Only the low eight bytes are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
    return true;
}
#else
inline bool PackAsciiBlock(const unsigned char* p, bool bigEndian, char* out) {
    const unsigned char* low = p + (bigEndian ? 1 : 0);
    const unsigned char* high = p + (bigEndian ? 0 : 1);
    for (int k = 0; k < 8; ++k)
        if (high[2 * k] != 0 || low[2 * k] >= 0x80)
            return false;
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<char>(low[2 * k]);
    return true;
}
#endif

} // namespace

ByteOrderMark ByteOrderMarkOf(unsigned char first, unsigned char second) {
    if (first == 0xFF && second == 0xFE)
        return ByteOrderMark::LittleEndian;
    if (first == 0xFE && second == 0xFF)
        return ByteOrderMark::BigEndian;
    return ByteOrderMark::None;
}

std::size_t DecodeUtf16Units(std::string_view bytes, bool bigEndian, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned first = p[2 * i];
        const unsigned second = p[2 * i + 1];
        out[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    // The second pass works on the units already in native order. A valid pair is kept by skipping
    // its low half; a high surrogate in the last unit has no partner, and it becomes U+FFFD like a
    // lone low one.
    for (std::size_t i = 0; i < units; ++i) {
        if (IsHighSurrogate(out[i])) {
            if (i + 1 < units && IsLowSurrogate(out[i + 1]))
                ++i;
            else
                out[i] = static_cast<char16_t>(kReplacement);
        } else if (IsLowSurrogate(out[i])) {
            out[i] = static_cast<char16_t>(kReplacement);
        }
    }
    return units;
}

char* Utf16Decoder::put(char16_t unit, char* out) {
    if (heldHigh_ != 0) {
        if (IsLowSurrogate(unit)) {
            // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            char32_t c = 0x10000 + ((char32_t{heldHigh_} - 0xD800) << 10) + (unit - 0xDC00);
            heldHigh_ = 0;
            return AppendUtf8(c, out);
        }
        // The held high half went unpaired and becomes U+FFFD. The current unit is then handled on
        // its own, and it may itself be a new high half.
        heldHigh_ = 0;
        out = AppendUtf8(kReplacement, out);
    }
    if (IsHighSurrogate(unit))
        heldHigh_ = unit;
    else if (IsLowSurrogate(unit))
        out = AppendUtf8(kReplacement, out);
    else
        out = AppendUtf8(unit, out);
    return out;
}

std::size_t Utf16Decoder::decode(std::string_view bytes, char* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    char* const start = out;
    std::size_t i = 0;
    auto unitOf = [this](unsigned first, unsigned second) {
        return static_cast<char16_t>(bigEndian_ ? (first << 8) | second : (second << 8) | first);
    };
    // An odd byte left over from the last piece pairs with the first byte of this piece.
    if (heldByte_ >= 0 && n > 0) {
        out = put(unitOf(static_cast<unsigned>(heldByte_), p[0]), out);
        heldByte_ = -1;
        i = 1;
    }
    while (i + kBlockBytes <= n) {
        // The fast path is skipped while a high half is waiting, because the block's first unit
        // might be its low half.
        if (heldHigh_ == 0 && PackAsciiBlock(p + i, bigEndian_, out)) {
            out += kBlockBytes / 2;
            i += kBlockBytes;
            continue;
        }
        for (std::size_t end = i + kBlockBytes; i < end; i += 2)
            out = put(unitOf(p[i], p[i + 1]), out);
    }
    for (; i + 1 < n; i += 2)
        out = put(unitOf(p[i], p[i + 1]), out);
    // An odd last byte waits for the next piece, or finish drops it.
    if (i < n)
        heldByte_ = p[i];
    return static_cast<std::size_t>(out - start);
}

void Utf16Decoder::decode(std::string_view bytes, std::string& out) {
    const std::size_t base = out.size();
    // The string grows to the worst case and is then trimmed to what was actually written.
    out.resize(base + MaxOutput(bytes.size()));
    out.resize(base + decode(bytes, out.data() + base));
}

std::uint64_t Utf16Decoder::decodeZeros(std::uint64_t count, std::string& out) {
    static constexpr char kZero[1] = {0};
    // Complete what is held one byte at a time; after that every two bytes are a zero unit.
    while (count > 0 && (heldByte_ >= 0 || heldHigh_ != 0)) {
        // Each single zero byte either completes the held unit or is held itself. For example,
        // little-endian with 0x41 held and count 5: the first byte gives "A", and the 4 that
        // remain return 2.
        decode(std::string_view(kZero, 1), out);
        --count;
    }
    // An odd remainder leaves a zero byte held, just as decode would.
    if (count % 2 != 0)
        heldByte_ = 0;
    return count / 2;
}

void Utf16Decoder::finish(std::string& out) {
    if (heldHigh_ != 0) {
        char tail[4];
        out.append(tail, AppendUtf8(kReplacement, tail));
    }
    heldHigh_ = 0;
    // Resetting both fields lets the decoder start a new text.
    heldByte_ = -1;
}

} // namespace sorvane
