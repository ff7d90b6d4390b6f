// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer/LineSplitting.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvane::ui {
namespace {

bool IsBreak(unsigned c) {
    return c == '\r' || c == '\n';
}

// The first CR or LF in [from, to), or `to`. One pass for both bytes: a text of lone CRs or of
// lone LFs is never searched to its end for the other one at every line.
std::size_t FindBreakByte(const char* p, std::size_t from, std::size_t to) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= to; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int bits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (bits != 0)
            return i + static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(bits)));
    }
#endif
    for (; i < to; ++i)
        if (IsBreak(static_cast<unsigned char>(p[i])))
            return i;
    return to;
}

unsigned UnitAt(const char* p, std::size_t at, TextEncoding encoding) {
    const auto first = static_cast<unsigned char>(p[at]);
    const auto second = static_cast<unsigned char>(p[at + 1]);
    return encoding == TextEncoding::Utf16Be ? (first << 8) | second : (second << 8) | first;
}

// Bytes of the character whose first byte is `lead`, by the encoding's lead bytes (a byte that
// starts none counts as one); `next` is the byte after it, or -1.
std::size_t CharacterBytes(TextEncoding encoding, unsigned lead, int next) {
    if (lead < 0x80)
        return 1;
    switch (encoding) {
    case TextEncoding::Utf8:
        return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    case TextEncoding::Gb18030:
        if (lead < 0x81 || lead > 0xFE)
            return 1;
        return next >= 0x30 && next <= 0x39 ? 4 : 2;
    case TextEncoding::Big5:
    case TextEncoding::EucKr:
        return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
    case TextEncoding::ShiftJis:
        return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
    case TextEncoding::EucJp:
        return lead == 0x8F ? 3 : (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE)) ? 2 : 1;
    default:
        return 1;
    }
}

// Where a line cut at `limit` (kMaxLineBytes from `at`) ends so that no character of the
// encoding is split: its two halves would each decode as a replacement.
std::size_t CharacterBoundary(const char* p, std::size_t at, std::size_t limit,
                              TextEncoding encoding) {
    if (UnitSize(encoding) == 2) {
        // A high surrogate waits for its low half in the next line.
        const unsigned last = UnitAt(p, limit - 2, encoding);
        return last >= 0xD800 && last <= 0xDBFF ? limit - 2 : limit;
    }
    switch (encoding) {
    case TextEncoding::Windows1252:
    case TextEncoding::Latin1:
    case TextEncoding::Windows1251:
    case TextEncoding::Koi8R:
        return limit;
    default:
        break;
    }
    // Double-byte text tells a second byte from a first one only by reading from a known start.
    std::size_t i = at;
    for (;;) {
        const auto lead = static_cast<unsigned char>(p[i]);
        const int next = i + 1 < limit ? static_cast<unsigned char>(p[i + 1]) : -1;
        const std::size_t size = CharacterBytes(encoding, lead, next);
        if (i + size > limit)
            return i > at ? i : limit;
        i += size;
        if (i == limit)
            return limit;
    }
}

} // namespace

std::size_t DecodeLine(std::string_view bytes, TextEncoding encoding, char16_t* out) {
    const bool narrow = UnitSize(encoding) == 1;
    const std::size_t units = DecodeToUtf16(encoding, bytes, out);
    for (char16_t* c = out; c != out + units; ++c) {
        if (*c > u'\0' && *c < 0x2029)
            continue;
        if (*c == u'\0' && narrow)
            *c = u'?';
        else if (*c == 0x2029 || *c == 0xFDD0 || *c == 0xFDD1)
            *c = 0xFFFD;
    }
    return units;
}

void DecodeLine(std::string_view bytes, TextEncoding encoding, std::u16string& out) {
    out.resize(bytes.size());
    out.resize(DecodeLine(bytes, encoding, out.data()));
}

LineCut CutLine(std::string_view data, std::uint64_t base, std::uint64_t from,
                TextEncoding encoding, bool atEnd, LineSpan& line) {
    const unsigned unit = UnitSize(encoding);
    // An odd last byte of UTF-16 text is no unit: it waits for its pair, or is dropped at the end.
    const std::size_t size = data.size() - data.size() % unit;
    const std::size_t at = static_cast<std::size_t>(from - base);
    if (at >= size)
        return atEnd ? LineCut::None : LineCut::NeedMore;
    const char* p = data.data();
    const std::size_t limit = std::min(size, at + kMaxLineBytes);
    std::size_t end = limit;
    if (unit == 1) {
        end = FindBreakByte(p, at, limit);
    } else {
        for (std::size_t i = at; i < limit; i += 2)
            if (IsBreak(UnitAt(p, i, encoding))) {
                end = i;
                break;
            }
    }
    if (end < limit) {
        const unsigned first =
            unit == 1 ? static_cast<unsigned char>(p[end]) : UnitAt(p, end, encoding);
        std::size_t next = end + unit;
        if (next < size) {
            const unsigned second =
                unit == 1 ? static_cast<unsigned char>(p[next]) : UnitAt(p, next, encoding);
            if (IsBreak(second) && second != first)
                next += unit;
        } else if (!atEnd) {
            return LineCut::NeedMore; // the next byte may make it a two-byte line end
        }
        line = {base + at, base + end, base + next};
        return LineCut::Line;
    }
    if (limit - at == kMaxLineBytes) {
        const std::size_t cut = CharacterBoundary(p, at, limit, encoding);
        line = {base + at, base + cut, base + cut};
        return LineCut::Line;
    }
    if (atEnd) {
        line = {base + at, base + limit, base + limit};
        return LineCut::Line;
    }
    return LineCut::NeedMore;
}

} // namespace sorvane::ui
