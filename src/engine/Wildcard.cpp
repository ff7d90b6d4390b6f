// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Wildcard.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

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

// Greedy with one way back: on a mismatch only the last star takes one more character. Where every
// character is one byte this finds every match; where "?" and "*" step over characters of several
// bytes, a star may have to stop at a place the greedy walk steps over, so a "no" is not final.
bool GreedyMatch(std::string_view pattern, std::string_view name) {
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

// Every way to match at once: for each place in the name, from the left, the pattern places that
// can be reached there. Exact whatever the widths of the characters.
bool MatchEveryWay(std::string_view pattern, std::string_view name) {
    std::string p; // runs of stars match as one star
    p.reserve(pattern.size());
    for (char c : pattern)
        if (c != '*' || p.empty() || p.back() != '*')
            p.push_back(c);
    const std::size_t width = p.size() + 1;
    // A step moves at most 4 bytes on, so 5 rows of reached pattern places suffice.
    constexpr std::size_t kRows = 5;
    std::vector<char> rows(kRows * width, 0);
    auto row = [&](std::size_t n) { return rows.data() + (n % kRows) * width; };
    row(0)[0] = 1;
    for (std::size_t n = 0;; ++n) {
        char* here = row(n);
        for (std::size_t i = 0; i < p.size(); ++i)
            if (here[i] && p[i] == '*')
                here[i + 1] = 1; // a star may take nothing
        if (n == name.size())
            return here[p.size()] != 0;
        char* afterCharacter = row(n + CharLength(name, n));
        char* afterByte = row(n + 1);
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (!here[i])
                continue;
            if (p[i] == '*')
                afterCharacter[i] = 1;
            else if (p[i] == '?')
                afterCharacter[i + 1] = 1;
            else if (Fold(p[i]) == Fold(name[n]))
                afterByte[i + 1] = 1;
        }
        std::fill(here, here + width, 0); // the row serves place n + kRows next
    }
}

bool HasSeveralByteCharacter(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if (CharLength(name, i) > 1)
            return true;
    return false;
}

// A star and then plain bytes, the commonest pattern ("*.txt"): the name ends with those bytes.
// The end must start a character, which any byte but a UTF-8 continuation byte does: a
// continuation byte may belong to a character that the star can only take whole.
bool EndsWithSuffix(std::string_view pattern, std::string_view name, bool& matches) {
    if (pattern.size() < 2 || pattern[0] != '*' ||
        pattern.find_first_of("*?", 1) != std::string_view::npos)
        return false;
    const std::string_view suffix = pattern.substr(1);
    const auto first = static_cast<unsigned char>(suffix[0]);
    if (first >= 0x80 && first <= 0xBF)
        return false;
    matches = name.size() >= suffix.size() &&
              std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(),
                         [](char a, char b) { return Fold(a) == Fold(b); });
    return true;
}

bool MatchAsWritten(std::string_view pattern, std::string_view name) {
    bool matches = false;
    if (EndsWithSuffix(pattern, name, matches))
        return matches;
    if (GreedyMatch(pattern, name))
        return true;
    return pattern.find_first_of("*?") != std::string_view::npos && HasSeveralByteCharacter(name) &&
           MatchEveryWay(pattern, name);
}

// The pattern without a last "." and the stars after it, or nothing when it does not end so.
// Stars in a row match as one, so "a.**" ends in ".*" too.
bool WithoutLastDotStar(std::string_view pattern, std::string_view& stem) {
    const std::size_t stars = pattern.find_last_not_of('*');
    if (stars == std::string_view::npos || stars + 1 == pattern.size() || pattern[stars] != '.')
        return false;
    stem = pattern.substr(0, stars);
    return true;
}

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (MatchAsWritten(pattern, name))
        return true;
    std::string_view stem;
    return WithoutLastDotStar(pattern, stem) && MatchAsWritten(stem, name);
}

} // namespace sorvane
