#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Finding one keyword in a byte text as if the text were folded by the ASCII-only lowercase rule
// (0x41-0x5A become 0x61-0x7A, nothing else changes), without making a folded copy.
//
// The keyword is taken as already folded. A keyword byte that is a lowercase ASCII letter matches
// that letter in either case; every other keyword byte matches only itself. So:
//   keyword "abc"  occurs in "xABcx";  "形" (E5 BD A2) does not occur in "中文" (E4 B8 AD E6 96 87)
//   keyword "ａ" (EF BD 81) does not occur in "Ａ" (EF BC A1): full-width letters are not folded
//   keyword "Abc"  occurs nowhere: a folded text holds no capital

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// How often byte `b` turns up in typical text and code, letters counted in both cases; higher is
// more common. Only the order matters: the rarest keyword bytes give the fewest candidates.
unsigned char ByteCommonness(unsigned char b);

class CaselessFinder {
public:
    explicit CaselessFinder(std::string_view keyword);

    // False when the keyword holds an ASCII capital and so can occur in no folded text.
    bool possible() const { return possible_; }
    std::size_t size() const { return keyword_.size(); }
    std::string_view keyword() const { return keyword_; }

    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    // True when the keyword's bytes occur contiguously in `text` folded. An empty keyword occurs
    // in every text, the empty one included.
    bool occursIn(std::string_view text) const { return find(text) != kNotFound; }
    // Where the first occurrence in `text` begins, or kNotFound.
    std::size_t find(std::string_view text) const;

private:
    std::string keyword_;
    std::string masks_; // 0x20 where the keyword byte is a letter: (byte | mask) == keyword byte
    // Two positions of the keyword with the rarest bytes (first_ < second_ when the keyword has
    // two bytes or more): candidates are the places where both match.
    std::size_t first_ = 0;
    std::size_t second_ = 0;
    bool possible_ = true;
    // For long keywords: the prefix table of a scan that looks at each text byte a bounded number
    // of times, taken over when verifying candidates has cost too much (a text that repeats the
    // keyword's start would otherwise cost its length times the keyword's).
    std::vector<std::uint32_t> prefix_;

    bool matchesAt(const unsigned char* p) const;
    // Verifies a candidate and charges its cost to `budget`; false once the budget is spent.
    bool verifyWithin(const unsigned char* p, std::ptrdiff_t& budget) const;
    std::size_t findLinear(const unsigned char* p, std::size_t size, std::size_t from) const;
    std::size_t findOneByte(const unsigned char* p, std::size_t size) const;
    // The wide loops where the processor has them; they advance the place given.
    // Returns 1 when found (at `pos`), -1 when the budget ran out, 0 when the wide loop ended.
    int scanPairWide(const unsigned char* p, std::size_t last, std::size_t& pos,
                     std::ptrdiff_t& budget) const;
    bool scanLetterWide(const unsigned char* p, std::size_t size, std::size_t& i) const;
};

} // namespace sorvane
