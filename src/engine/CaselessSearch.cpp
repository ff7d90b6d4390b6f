// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CaselessSearch.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Set only for x86-64 with GCC-compatible compilers, which provide the target attribute and
// __builtin_cpu_supports used by the AVX2 paths.
#define SORVANE_WIDE_COMPARES 1
#endif

namespace sorvane {
namespace {

constexpr bool IsLowerLetter(unsigned char b) {
    return b >= 'a' && b <= 'z';
}
constexpr bool IsCapital(unsigned char b) {
    return b >= 'A' && b <= 'Z';
}

// Ranks bytes by how common they are expected to be in searched text, higher meaning more common.
// Control bytes start at 90, other non-ASCII at 120 and ASCII at 140, before the overrides below.
constexpr std::array<unsigned char, 256> MakeByteRanks() {
    std::array<unsigned char, 256> rank{};
    for (int b = 0; b < 256; ++b)
        rank[b] = b < 0x20 ? 90 : b < 0x80 ? 140 : 120;
    // UTF-8 continuation bytes and the lead bytes of the common CJK blocks.
    for (int b = 0x80; b <= 0xBF; ++b)
        rank[b] = 190;
    for (int b = 0xE4; b <= 0xE9; ++b)
        rank[b] = 185;
    const char* letters = "etaoinshrdlcumwfgypbvkxjqz"; // most common first
    for (int i = 0; letters[i] != 0; ++i) {
        // Letters go from 250 down in steps of 4 ('e' 250, 't' 246, 'z' 150), and each capital
        // takes its lowercase letter's rank.
        rank[static_cast<unsigned char>(letters[i])] = static_cast<unsigned char>(250 - 4 * i);
        rank[static_cast<unsigned char>(letters[i] - 0x20)] =
            rank[static_cast<unsigned char>(letters[i])];
    }
    const char* common = " \n.,_-()=;\"/0123456789:'*{}<>\t#[]+&!$\\|?@%\r`~^";
    // Ranks go from 255 down in steps of 3 in list order, so space is 255 and newline 252.
    for (int i = 0; common[i] != 0; ++i)
        rank[static_cast<unsigned char>(common[i])] = static_cast<unsigned char>(255 - 3 * i);
    rank[0] = 180; // binary files are full of zero bytes
    return rank;
}

constexpr std::array<unsigned char, 256> kByteRank = MakeByteRanks();

// Keywords longer than this get the linear fallback; shorter ones cost a bounded amount per
// candidate anyway.
constexpr std::size_t kLongKeyword = 64;

constexpr unsigned char Fold(unsigned char b) {
    return IsCapital(b) ? static_cast<unsigned char>(b + 0x20) : b;
}

#if defined(SORVANE_WIDE_COMPARES)
// Compares of 32 bytes where the processor has them; every x86-64 has those of 16.
bool HasAvx2() {
    // __builtin_cpu_init must run before __builtin_cpu_supports; the static limits the check to
    // the first call.
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

} // namespace

unsigned char ByteCommonness(unsigned char b) {
    return kByteRank[b];
}

// masks_ holds 0x20 at each lowercase letter and 0 elsewhere, so OR-ing a text byte with it folds
// A-Z onto a-z only where the keyword has a letter. find() expects a lowercase keyword: any
// capital sets possible_ to false, and find() then reports no match.
CaselessFinder::CaselessFinder(std::string_view keyword) : keyword_(keyword) {
    masks_.resize(keyword_.size());
    for (std::size_t i = 0; i < keyword_.size(); ++i) {
        auto b = static_cast<unsigned char>(keyword_[i]);
        masks_[i] = IsLowerLetter(b) ? 0x20 : 0;
        if (IsCapital(b))
            possible_ = false;
    }
    // Keywords of 0 or 1 byte need no rare pair; find() returns for those sizes before it reads
    // first_ or second_.
    if (keyword_.size() < 2)
        return;
    auto rankAt = [this](std::size_t i) {
        return kByteRank[static_cast<unsigned char>(keyword_[i])];
    };
    // first_ and second_ end up as the positions of the two lowest-ranked bytes in ascending
    // order, with ties going to the earlier position. For "aqz" the ranks are 242, 154 and 150, so
    // rarest is 2, next is 1, first_ is 1 and second_ is 2.
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < keyword_.size(); ++i)
        if (rankAt(i) < rankAt(rarest))
            rarest = i;
    std::size_t next = rarest == 0 ? 1 : 0;
    for (std::size_t i = 0; i < keyword_.size(); ++i)
        if (i != rarest && rankAt(i) < rankAt(next))
            next = i;
    first_ = rarest < next ? rarest : next;
    second_ = rarest < next ? next : rarest;

    // Only long keywords that can match get the border table; an empty prefix_ later means an
    // unlimited verification budget.
    if (keyword_.size() > kLongKeyword && possible_) {
        // prefix_[i]: length of the longest proper border of keyword_[0..i].
        prefix_.assign(keyword_.size(), 0);
        // k is the border carried from the previous position. It shrinks along earlier borders
        // until the next byte extends it, so "abab" gives 0, 0, 1, 2.
        std::uint32_t k = 0;
        for (std::size_t i = 1; i < keyword_.size(); ++i) {
            while (k > 0 && keyword_[i] != keyword_[k])
                k = prefix_[k - 1];
            if (keyword_[i] == keyword_[k])
                ++k;
            prefix_[i] = k;
        }
    }
}

// Charges the full keyword length for each verification, match or not, so repeated near-misses
// drain the budget.
bool CaselessFinder::verifyWithin(const unsigned char* p, std::ptrdiff_t& budget) const {
    budget -= static_cast<std::ptrdiff_t>(keyword_.size());
    return matchesAt(p);
}

// Knuth-Morris-Pratt from `from`: each text byte is folded and fed to the border table, so the
// time is linear in size - from. The keyword holds no capitals whenever prefix_ exists, so
// comparing folded bytes with it is exact.
std::size_t CaselessFinder::findLinear(const unsigned char* p, std::size_t size,
                                       std::size_t from) const {
    const auto* k = reinterpret_cast<const unsigned char*>(keyword_.data());
    const std::size_t n = keyword_.size();
    std::size_t matched = 0;
    for (std::size_t i = from; i < size; ++i) {
        const unsigned char b = Fold(p[i]);
        while (matched > 0 && b != k[matched])
            matched = prefix_[matched - 1];
        if (b == k[matched] && ++matched == n)
            return i + 1 - n;
    }
    return kNotFound;
}

// p must have keyword_.size() readable bytes. Eight bytes are compared at a time through memcpy,
// which needs no alignment. For example, "Hello" with mask 20 00 00 00 00 gives 'H' | 0x20 = 'h',
// which matches "hello".
bool CaselessFinder::matchesAt(const unsigned char* p) const {
    const std::size_t n = keyword_.size();
    const char* k = keyword_.data();
    const char* m = masks_.data();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t text, mask, word;
        std::memcpy(&text, p + i, 8);
        std::memcpy(&mask, m + i, 8);
        std::memcpy(&word, k + i, 8);
        if ((text | mask) != word)
            return false;
    }
    for (; i < n; ++i)
        if ((p[i] | static_cast<unsigned char>(m[i])) != static_cast<unsigned char>(k[i]))
            return false;
    return true;
}

// A non-letter byte is found with memchr. For a letter, OR-ing 0x20 matches only it and its
// capital; the wide loops find the first block that may hold it, and the byte loop finds the exact
// place.
std::size_t CaselessFinder::findOneByte(const unsigned char* p, std::size_t size) const {
    const auto k = static_cast<unsigned char>(keyword_[0]);
    if (masks_[0] == 0) {
        const void* at = std::memchr(p, k, size);
        return at ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p) : kNotFound;
    }
    // The wide loops stop at the block that holds the letter; the last loop tells where.
    std::size_t i = 0;
#if defined(SORVANE_WIDE_COMPARES)
    if (HasAvx2())
        scanLetterWide(p, size, i);
#endif
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi8(0x20);
    const __m128i want = _mm_set1_epi8(static_cast<char>(k));
    for (; i + 32 <= size; i += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(a, mask), want),
                                   _mm_cmpeq_epi8(_mm_or_si128(b, mask), want));
        if (_mm_movemask_epi8(hit) != 0)
            break;
    }
#endif
    for (; i < size; ++i)
        if ((p[i] | 0x20) == k)
            return i;
    return kNotFound;
}

#if defined(SORVANE_WIDE_COMPARES)
// As the loop of occursIn(), 32 start places at a time; `pos` ends where it stopped.
__attribute__((target("avx2"))) int CaselessFinder::scanPairWide(const unsigned char* p,
                                                                 std::size_t last, std::size_t& pos,
                                                                 std::ptrdiff_t& budget) const {
    // Loads begin at pos + first_ and pos + second_, so lane j tests both rare bytes for a start
    // at pos + j. The bound pos + 32 <= last + 1 keeps the furthest byte read, pos + 31 + second_,
    // within the text.
    const __m256i mask1 = _mm256_set1_epi8(masks_[first_]);
    const __m256i want1 = _mm256_set1_epi8(keyword_[first_]);
    const __m256i mask2 = _mm256_set1_epi8(masks_[second_]);
    const __m256i want2 = _mm256_set1_epi8(keyword_[second_]);
    for (; pos + 32 <= last + 1; pos += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pos + first_));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pos + second_));
        __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, mask1), want1),
                                       _mm256_cmpeq_epi8(_mm256_or_si256(b, mask2), want2));
        // Lanes are tried lowest first, so the first verified one is the leftmost match. The
        // function returns 1 with pos at the match, -1 with pos at the block start once the budget
        // is spent, and 0 when no full block is left.
        auto bits = static_cast<unsigned>(_mm256_movemask_epi8(hit));
        while (bits != 0) {
            const std::size_t at = pos + static_cast<unsigned>(__builtin_ctz(bits));
            if (verifyWithin(p + at, budget)) {
                pos = at;
                return 1;
            }
            if (budget < 0)
                return -1;
            bits &= bits - 1;
        }
    }
    return 0;
}

// Returns true with i at the start of the first 64-byte block that holds the letter in either
// case; otherwise i stops where fewer than 64 bytes remain.
__attribute__((target("avx2"))) bool
CaselessFinder::scanLetterWide(const unsigned char* p, std::size_t size, std::size_t& i) const {
    const __m256i mask = _mm256_set1_epi8(0x20);
    const __m256i want = _mm256_set1_epi8(keyword_[0]);
    for (; i + 64 <= size; i += 64) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, mask), want),
                                      _mm256_cmpeq_epi8(_mm256_or_si256(b, mask), want));
        if (_mm256_movemask_epi8(hit) != 0)
            return true;
    }
    return false;
}
#endif

// Returns the offset of the leftmost caseless occurrence, or kNotFound. An empty keyword is found
// at 0, and a text shorter than the keyword is rejected before `last` is computed, since that
// subtraction would wrap.
std::size_t CaselessFinder::find(std::string_view text) const {
    const std::size_t n = keyword_.size();
    if (!possible_)
        return kNotFound;
    if (n == 0)
        return 0;
    if (text.size() < n)
        return kNotFound;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    if (n == 1)
        return findOneByte(p, text.size());

    // For a 10-byte text and a 3-byte keyword, last is 7, so starts 0 to 7 are tried.
    const std::size_t last = text.size() - n; // the last place the keyword can start
    const auto k1 = static_cast<unsigned char>(keyword_[first_]);
    const auto m1 = static_cast<unsigned char>(masks_[first_]);
    const auto k2 = static_cast<unsigned char>(keyword_[second_]);
    const auto m2 = static_cast<unsigned char>(masks_[second_]);
    std::size_t pos = 0;
    // Verifying may cost a few times the text's length; past that, long keywords go linear.
    std::ptrdiff_t budget =
        prefix_.empty() ? PTRDIFF_MAX : static_cast<std::ptrdiff_t>(4 * text.size() + 4096);
#if defined(SORVANE_WIDE_COMPARES)
    // The AVX2 pass leaves pos where it stopped, so the SSE2 and byte loops continue from there
    // without rescanning.
    if (HasAvx2()) {
        const int found = scanPairWide(p, last, pos, budget);
        if (found > 0)
            return pos;
        if (found < 0)
            return findLinear(p, text.size(), pos);
    }
#endif
#if defined(__SSE2__)
    // Sixteen start places at a time: those whose two rare bytes both match are verified.
    const __m128i mask1 = _mm_set1_epi8(static_cast<char>(m1));
    const __m128i want1 = _mm_set1_epi8(static_cast<char>(k1));
    const __m128i mask2 = _mm_set1_epi8(static_cast<char>(m2));
    const __m128i want2 = _mm_set1_epi8(static_cast<char>(k2));
    for (; pos + 16 <= last + 1; pos += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos + first_));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos + second_));
        __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, mask1), want1),
                                    _mm_cmpeq_epi8(_mm_or_si128(b, mask2), want2));
        auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (bits != 0) {
            const std::size_t at = pos + static_cast<unsigned>(__builtin_ctz(bits));
            if (verifyWithin(p + at, budget))
                return at;
            // findLinear restarts at the block start; the lanes before `at` were already rejected,
            // so this repeats a little work but loses no match.
            if (budget < 0)
                return findLinear(p, text.size(), pos);
            bits &= bits - 1;
        }
    }
#endif
    // Covers the starts the wide loops left: fewer than sixteen when SSE2 is built in, or every
    // start otherwise.
    for (; pos <= last; ++pos) {
        if ((p[pos + first_] | m1) == k1 && (p[pos + second_] | m2) == k2) {
            if (verifyWithin(p + pos, budget))
                return pos;
            if (budget < 0)
                return findLinear(p, text.size(), pos);
        }
    }
    return kNotFound;
}

} // namespace sorvane
