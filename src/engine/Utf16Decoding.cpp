#include "engine/Utf16Decoding.h"

namespace sorvane {
namespace {

constexpr bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

void Utf16Decoder::put(char16_t unit, std::string& out) {
    if (heldHigh_ != 0) {
        if (IsLowSurrogate(unit)) {
            char32_t c = 0x10000 + ((char32_t{heldHigh_} - 0xD800) << 10) + (unit - 0xDC00);
            heldHigh_ = 0;
            AppendUtf8(c, out);
            return;
        }
        heldHigh_ = 0;
        AppendUtf8(kReplacement, out);
    }
    if (IsHighSurrogate(unit))
        heldHigh_ = unit;
    else if (IsLowSurrogate(unit))
        AppendUtf8(kReplacement, out);
    else
        AppendUtf8(unit, out);
}

void Utf16Decoder::decode(std::string_view bytes, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::size_t i = 0;
    auto unitOf = [this](unsigned first, unsigned second) {
        return static_cast<char16_t>(bigEndian_ ? (first << 8) | second : (second << 8) | first);
    };
    if (heldByte_ >= 0 && n > 0) {
        put(unitOf(static_cast<unsigned>(heldByte_), p[0]), out);
        heldByte_ = -1;
        i = 1;
    }
    for (; i + 1 < n; i += 2)
        put(unitOf(p[i], p[i + 1]), out);
    if (i < n)
        heldByte_ = p[i];
}

std::uint64_t Utf16Decoder::decodeZeros(std::uint64_t count, std::string& out) {
    static constexpr char kZero[1] = {0};
    // Complete what is held one byte at a time; after that every two bytes are a zero unit.
    while (count > 0 && (heldByte_ >= 0 || heldHigh_ != 0)) {
        decode(std::string_view(kZero, 1), out);
        --count;
    }
    if (count % 2 != 0)
        heldByte_ = 0;
    return count / 2;
}

void Utf16Decoder::finish(std::string& out) {
    if (heldHigh_ != 0)
        AppendUtf8(kReplacement, out);
    heldHigh_ = 0;
    heldByte_ = -1;
}

} // namespace sorvane
