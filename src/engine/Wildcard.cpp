#include "engine/Wildcard.h"

#include <cstddef>

namespace sorvane {
namespace {

unsigned char Fold(char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
}

bool IsContinuation(std::string_view text, std::size_t pos, unsigned char low = 0x80,
                    unsigned char high = 0xBF) {
    if (pos >= text.size())
        return false;
    auto b = static_cast<unsigned char>(text[pos]);
    return b >= low && b <= high;
}

// Length of the character at `pos`: the bytes of a valid UTF-8 sequence (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 1 for a byte that starts none.
std::size_t CharLength(std::string_view text, std::size_t pos) {
    auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return IsContinuation(text, pos + 1) ? 2 : 1;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return IsContinuation(text, pos + 1, low, high) && IsContinuation(text, pos + 2) ? 3 : 1;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return IsContinuation(text, pos + 1, low, high) && IsContinuation(text, pos + 2) &&
                       IsContinuation(text, pos + 3)
                   ? 4
                   : 1;
    }
    return 1;
}

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Greedy with one way back: on a mismatch only the last star takes one more character.
    // Earlier stars never need to, so the cost stays pattern length times name length at worst.
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = kNone;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            char c = pattern[p];
            if (c == '*') {
                starP = ++p;
                starN = n;
                continue;
            }
            if (c == '?') {
                n += CharLength(name, n);
                ++p;
                continue;
            }
            if (Fold(c) == Fold(name[n])) {
                ++p;
                ++n;
                continue;
            }
        }
        if (starP == kNone)
            return false;
        starN += CharLength(name, starN);
        n = starN;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace sorvane
