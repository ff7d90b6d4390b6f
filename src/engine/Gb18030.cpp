// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Gb18030.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvane {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// One conversion descriptor, closed when it goes out of scope. Each thread has its own (opening
// one costs more than converting a keyword), so conversions on several threads never share one.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Back to the initial state, as a new descriptor would be.
    void reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }
    // Converts as far as it can; -1 with errno as iconv() sets it.
    std::size_t convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
        return ::iconv(cd_, const_cast<char**>(&in), &inLeft, &out, &outLeft);
    }

private:
    iconv_t cd_;
};

constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool In(unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
}
bool IsLead(unsigned char b) {
    return In(b, 0x81, 0xFE);
}
bool IsTrail(unsigned char b) {
    return In(b, 0x40, 0x7E) || In(b, 0x80, 0xFE);
}
bool IsDigit(unsigned char b) {
    return In(b, 0x30, 0x39);
}

// A byte that is never part of a longer character: the place after it is a character start
// whatever came before.
bool StandsAlone(unsigned char b) {
    return b < 0x30 || In(b, 0x3A, 0x3F) || b == 0x7F || b == 0xFF;
}

// Length of the character starting at p, with `avail` bytes at hand. 0 when that depends on bytes
// not at hand yet; at the end of the text (`atEnd`) the missing bytes count as absent.
std::size_t CharLength(const unsigned char* p, std::size_t avail, bool atEnd) {
    if (!IsLead(p[0]))
        return 1;
    if (avail < 2)
        return atEnd ? 1 : 0;
    if (IsTrail(p[1]))
        return 2;
    if (!IsDigit(p[1]))
        return 1;
    if (avail < 3)
        return atEnd ? 1 : 0;
    if (!IsLead(p[2]))
        return 1;
    if (avail < 4)
        return atEnd ? 1 : 0;
    return IsDigit(p[3]) ? 4 : 1;
}

// Walks the characters of `text` from `start`, a character start, towards `target`. Returns the
// last character start reached that is at most `target` (target itself when it is one). Stops
// early, at the start of a character whose length is not known yet.
std::size_t WalkTo(std::string_view text, std::size_t start, std::size_t target, bool atEnd) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    // A lone byte close before the target lets the walk begin right after it.
    for (std::size_t r = target; r > start; --r) {
        if (StandsAlone(p[r - 1])) {
            start = r;
            break;
        }
    }
    std::size_t at = start;
    while (at < target) {
        const std::size_t length = CharLength(p + at, text.size() - at, atEnd);
        if (length == 0 || at + length > target)
            break;
        at += length;
    }
    return at;
}

// How many bytes at the start of p[0, size) are ASCII.
std::size_t AsciiRun(const unsigned char* p, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
        if (mask != 0)
            return i + static_cast<unsigned>(__builtin_ctz(mask));
    }
#endif
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        word &= 0x8080808080808080ULL;
        if (word != 0)
            return i + static_cast<std::size_t>(__builtin_ctzll(word)) / 8;
    }
    while (i < size && p[i] < 0x80)
        ++i;
    return i;
}

// What a UTF-8 lead byte says: the length of its character (0: no character starts so) and the
// range of the second byte, which rules out overlong forms, surrogates and values past U+10FFFF.
struct Utf8Lead {
    unsigned char length;
    unsigned char low;
    unsigned char high;
};

constexpr std::array<Utf8Lead, 256> MakeUtf8Leads() {
    std::array<Utf8Lead, 256> leads{};
    for (int b = 0xC2; b <= 0xDF; ++b)
        leads[b] = {2, 0x80, 0xBF};
    for (int b = 0xE0; b <= 0xEF; ++b)
        leads[b] = {3, 0x80, 0xBF};
    leads[0xE0] = {3, 0xA0, 0xBF};
    leads[0xED] = {3, 0x80, 0x9F};
    for (int b = 0xF0; b <= 0xF4; ++b)
        leads[b] = {4, 0x80, 0xBF};
    leads[0xF0] = {4, 0x90, 0xBF};
    leads[0xF4] = {4, 0x80, 0x8F};
    return leads;
}

constexpr std::array<Utf8Lead, 256> kUtf8Leads = MakeUtf8Leads();

} // namespace

std::size_t DecodeGb18030(std::string_view bytes, char16_t* out, bool* replaced) {
    if (replaced)
        *replaced = false;
    thread_local Converter converter(kNativeUtf16, "GB18030");
    if (converter.ok())
        converter.reset();
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    char* o = reinterpret_cast<char*>(out);
    std::size_t outLeft = bytes.size() * sizeof(char16_t);
    while (inLeft > 0) {
        if (converter.ok() &&
            converter.convert(in, inLeft, o, outLeft) != static_cast<std::size_t>(-1))
            break;
        if (converter.ok() && errno == E2BIG)
            break; // cannot happen: no character takes more units than bytes
        // A byte that starts no valid character (or the converter is missing): replace it and go
        // on with the next.
        if (replaced)
            *replaced = true;
        std::memcpy(o, &kReplacement, sizeof kReplacement);
        o += sizeof kReplacement;
        outLeft -= sizeof kReplacement;
        ++in;
        --inLeft;
    }
    return static_cast<std::size_t>(o - reinterpret_cast<char*>(out)) / sizeof(char16_t);
}

bool IsValidGb18030(std::string_view bytes) {
    // Piece by piece through a buffer of fixed size, each piece ending where a character starts,
    // so a file of a gigabyte is checked in the memory of a kilobyte text.
    constexpr std::size_t kPiece = 64 * 1024;
    std::u16string units(kPiece + 4, u'\0');
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        at += AsciiRun(p + at, bytes.size() - at);
        if (at == bytes.size())
            break;
        std::size_t end = at;
        while (end < bytes.size() && end - at < kPiece)
            end += CharLength(p + end, bytes.size() - end, true);
        bool replaced = false;
        DecodeGb18030(bytes.substr(at, end - at), units.data(), &replaced);
        if (replaced)
            return false;
        at = end;
    }
    return true;
}

std::size_t DecodeUtf8(std::string_view bytes, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    char16_t* const start = out;
    std::size_t i = 0;
    while (i < size) {
        if (p[i] < 0x80) {
            const std::size_t run = AsciiRun(p + i, size - i);
            for (std::size_t k = 0; k < run; ++k)
                out[k] = p[i + k];
            out += run;
            i += run;
            continue;
        }
        const Utf8Lead lead = kUtf8Leads[p[i]];
        bool ok = lead.length != 0 && i + lead.length <= size && In(p[i + 1], lead.low, lead.high);
        for (std::size_t k = 2; ok && k < lead.length; ++k)
            ok = (p[i + k] & 0xC0) == 0x80;
        if (!ok) {
            *out++ = kReplacement;
            ++i;
            continue;
        }
        char32_t c = p[i] & (0xFF >> (lead.length + 1));
        for (std::size_t k = 1; k < lead.length; ++k)
            c = (c << 6) | (p[i + k] & 0x3F);
        if (c >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(c);
        }
        i += lead.length;
    }
    return static_cast<std::size_t>(out - start);
}

void Utf8Validity::feed(std::string_view piece) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t size = piece.size();
    std::size_t i = 0;
    // Continuation bytes of a character begun in an earlier piece, or begun at this one's end.
    const auto carryOn = [&] {
        for (; need_ > 0 && i < size; ++i) {
            if (!In(p[i], low_, high_)) {
                invalid_ = true;
                return;
            }
            --need_;
            low_ = 0x80;
            high_ = 0xBF;
        }
    };
    if (invalid_)
        return;
    carryOn();
    while (i < size && !invalid_) {
        if (p[i] < 0x80) {
            // Plain ASCII runs, sixteen bytes at a time, then straight to the first byte that is
            // not.
            i += AsciiRun(p + i, size - i);
            if (i == size)
                break;
        }
        // Most Chinese characters take three bytes with no limit on the second: checked first.
        if (i + 3 <= size && In(p[i], 0xE1, 0xEF) && p[i] != 0xED) {
            if ((p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) {
                invalid_ = true;
                return;
            }
            i += 3;
            continue;
        }
        const Utf8Lead lead = kUtf8Leads[p[i]];
        if (lead.length == 0) {
            invalid_ = true;
            return;
        }
        if (i + lead.length > size) {
            need_ = lead.length - 1u;
            low_ = lead.low;
            high_ = lead.high;
            ++i;
            carryOn();
            return;
        }
        // The whole character is at hand: its bytes are checked without the carried state.
        bool ok = In(p[i + 1], lead.low, lead.high);
        for (std::size_t k = 2; k < lead.length; ++k)
            ok = ok && (p[i + k] & 0xC0) == 0x80;
        if (!ok) {
            invalid_ = true;
            return;
        }
        i += lead.length;
    }
}

bool IsValidUtf8(std::string_view bytes) {
    Utf8Validity validity;
    validity.feed(bytes);
    return validity.valid();
}

void Gb18030Validity::feed(std::string_view piece) {
    if (invalid_ || piece.empty())
        return;
    // Only the few bytes of a character still open are carried; the rest is checked in place.
    std::string_view text = piece;
    if (!pending_.empty()) {
        pending_.append(piece.substr(0, std::min<std::size_t>(piece.size(), 4)));
        const std::size_t settled = WalkTo(pending_, 0, pending_.size(), false);
        const std::size_t carried = pending_.size() - std::min<std::size_t>(piece.size(), 4);
        if (settled <= carried) { // still open: the piece was too short to end it
            pending_.resize(carried + piece.size());
            return;
        }
        if (!IsValidGb18030(std::string_view(pending_).substr(0, settled))) {
            invalid_ = true;
            return;
        }
        text.remove_prefix(settled - carried);
        pending_.clear();
    }
    const std::size_t settled = WalkTo(text, 0, text.size(), false);
    if (!IsValidGb18030(text.substr(0, settled))) {
        invalid_ = true;
        return;
    }
    pending_.assign(text.substr(settled));
}

bool Gb18030Validity::valid() const {
    return !invalid_ && IsValidGb18030(pending_);
}

} // namespace sorvane
