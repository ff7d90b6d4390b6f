// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CaselessSetSearch.h"

#include "engine/CaselessSearch.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Turns on the table filters for x86-64 builds with a GCC-compatible compiler; elsewhere the Scan
// functions at the end of the file stand in and find falls through to ScanScalar.
#define SORVANE_SET_WIDE 1
#endif

namespace sorvane {
namespace {

// Each table entry is one byte of bucket bits, so there are eight buckets, and keyword i goes into
// bucket i % 8: keywords 0, 8, 16 and so on share bucket 0 and are told apart only when compared
// whole.
constexpr std::size_t kBuckets = 8;
// Window bytes the tables hold; a shorter window accepts any byte in the rows past it.
constexpr std::size_t kRows = 3;

constexpr bool IsLowerLetter(unsigned char b) {
    return b >= 'a' && b <= 'z';
}

} // namespace

// The processor is probed once, on the first call, and the static keeps the answer for every later
// finder; the checks run from the widest filter down, so WholeBytes needs both AVX-512 BW and
// VBMI.
CaselessSetFinder::Width CaselessSetFinder::WidestAvailable() {
#if defined(SORVANE_SET_WIDE)
    static const Width widest = [] {
        // Fills in the processor feature data that __builtin_cpu_supports reads.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
            return Width::WholeBytes;
        if (__builtin_cpu_supports("avx512bw"))
            return Width::Widest;
        if (__builtin_cpu_supports("avx2"))
            return Width::Wide;
        if (__builtin_cpu_supports("ssse3"))
            return Width::Narrow;
        return Width::Scalar;
    }();
    return widest;
#else
    return Width::Scalar;
#endif
}

CaselessSetFinder::CaselessSetFinder(const std::vector<std::string_view>& keywords, Width width)
    : width_(std::min(width, WidestAvailable())) {
    // Starts above any real length, so the first keyword always lowers it.
    std::size_t shortest = SIZE_MAX;
    for (std::string_view keyword : keywords)
        shortest = std::min(shortest, keyword.size());
    // The window is as long as the shortest keyword, but from one to three bytes: {"spin_lock",
    // "rcu"} gives 3, {"ab", "rcu"} gives 2, and any keyword longer than three still uses only
    // three bytes.
    windowSize_ = std::clamp<std::size_t>(shortest, 1, kRows);
    inBucket_.assign(kBuckets, 0);
    // Rows past the window accept every byte for every bucket. The wide loops always combine all
    // kRows rows, so with a window of 2, row 2 must let any third byte through.
    for (std::size_t row = windowSize_; row < kRows; ++row) {
        std::memset(tables_.low[row], 0xFF, 16);
        std::memset(tables_.high[row], 0xFF, 16);
        std::memset(tables_.whole[row], 0xFF, 256);
    }
    // Only the first kMostKeywords keywords are kept, as each needs its own bit in a 64-bit set.
    const std::size_t count = std::min(keywords.size(), kMostKeywords);
    keywords_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Keyword keyword;
        keyword.bytes = keywords[i];
        keyword.masks.resize(keyword.bytes.size());
        for (std::size_t j = 0; j < keyword.bytes.size(); ++j)
            keyword.masks[j] = IsLowerLetter(keyword.bytes[j]) ? 0x20 : 0;
        // The window whose bytes are rarest gives the fewest places to compare.
        unsigned best = UINT_MAX;
        keyword.window = 0;
        // Tries each start where a whole window fits and keeps the one with the lowest summed
        // commonness; the strict comparison keeps the earliest start on a tie.
        for (std::size_t at = 0; at + windowSize_ <= keyword.bytes.size(); ++at) {
            unsigned sum = 0;
            for (std::size_t j = 0; j < windowSize_; ++j)
                sum += ByteCommonness(static_cast<unsigned char>(keyword.bytes[at + j]));
            if (sum < best) {
                best = sum;
                keyword.window = at;
            }
        }
        // Bit i of the bucket's set names the keyword, and `bit` is the bucket's bit in every
        // table entry the window's bytes select.
        keyword.bucket = static_cast<unsigned char>(i % kBuckets);
        inBucket_[keyword.bucket] |= std::uint64_t{1} << i;
        const auto bit = static_cast<unsigned char>(1u << keyword.bucket);
        for (std::size_t j = 0; j < windowSize_; ++j) {
            const auto b = static_cast<unsigned char>(keyword.bytes[keyword.window + j]);
            // A capital differs from its lowercase letter only in bit 5, which lies in the high
            // half. So 'a' (0x61) and 'A' (0x41) share low entry 1, and only the high table and
            // the whole table need a second entry (4 beside 6, and 0x41 beside 0x61).
            tables_.low[j][b & 15] |= bit;
            tables_.high[j][b >> 4] |= bit;
            tables_.whole[j][b] |= bit;
            if (IsLowerLetter(b)) { // its capital differs in the high half only
                tables_.high[j][(b - 0x20) >> 4] |= bit;
                tables_.whole[j][b - 0x20] |= bit;
            }
            // Records whether any window holds a byte of 0x80 or more; find then picks the
            // ScanWholeBytes variant that looks such bytes up in the upper half of the whole
            // table.
            highWindow_ = highWindow_ || b >= 0x80;
        }
        keywords_.push_back(std::move(keyword));
    }
}

// Collects the buckets that hold at least one wanted keyword: with wanted bits 0 and 9 the result
// is 0b11, buckets 0 and 1.
unsigned char CaselessSetFinder::BucketsOf(std::uint64_t wanted) const {
    unsigned buckets = 0;
    for (std::size_t b = 0; b < kBuckets; ++b)
        if ((inBucket_[b] & wanted) != 0)
            buckets |= 1u << b;
    return static_cast<unsigned char>(buckets);
}

bool CaselessSetFinder::MatchesAt(const Keyword& keyword, const unsigned char* text,
                                  std::size_t size, std::size_t place) const {
    // `place` is where the window stands, so a window starting past the beginning of the keyword
    // puts the keyword's start before the text here.
    if (place < keyword.window)
        return false;
    const std::size_t start = place - keyword.window;
    const std::size_t n = keyword.bytes.size();
    // Compared as a difference, so `start + n` is never formed and cannot wrap; start cannot
    // exceed size, as place stays below end.
    if (n > size - start)
        return false;
    const unsigned char* p = text + start;
    const char* k = keyword.bytes.data();
    const char* m = keyword.masks.data();
    std::size_t i = 0;
    // Eight bytes at a time: OR-ing the masks sets bit 5 only where the keyword has a letter. Text
    // 'A' (0x41) then becomes 0x61 and equals keyword 'a', while a mask of 0 requires the byte
    // itself.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word, mask, want;
        std::memcpy(&word, p + i, 8);
        std::memcpy(&mask, m + i, 8);
        std::memcpy(&want, k + i, 8);
        if ((word | mask) != want)
            return false;
    }
    for (; i < n; ++i)
        if ((p[i] | static_cast<unsigned char>(m[i])) != static_cast<unsigned char>(k[i]))
            return false;
    return true;
}

// Buckets are tried from the lowest, and within one bucket the keywords from the lowest index. If
// keywords 1 and 8 both match here, 8 is returned, as it sits in bucket 0.
std::size_t CaselessSetFinder::Verify(const unsigned char* text, std::size_t size,
                                      std::size_t place, unsigned buckets,
                                      std::uint64_t wanted) const {
    while (buckets != 0) {
        std::uint64_t candidates = inBucket_[__builtin_ctz(buckets)] & wanted;
        // Clears the lowest set bit, the bucket just taken.
        buckets &= buckets - 1;
        while (candidates != 0) {
            const auto i = static_cast<std::size_t>(__builtin_ctzll(candidates));
            candidates &= candidates - 1;
            if (MatchesAt(keywords_[i], text, size, place))
                return i;
        }
    }
    return kNone;
}

// Reads only the first windowSize_ rows, and cursor stays below end, so cursor + j never passes
// the last byte. On a find the loop returns before advancing, leaving cursor at the place found.
std::size_t CaselessSetFinder::ScanScalar(const unsigned char* text, std::size_t size,
                                          std::size_t& cursor, std::size_t end,
                                          std::uint64_t wanted, unsigned char buckets) const {
    for (; cursor < end; ++cursor) {
        // Starts from the wanted buckets, so a keyword outside `wanted` never turns a place into a
        // candidate.
        unsigned hit = buckets;
        for (std::size_t j = 0; j < windowSize_; ++j) {
            const unsigned char b = text[cursor + j];
            hit &= tables_.low[j][b & 15] & tables_.high[j][b >> 4];
        }
        if (hit != 0) {
            const std::size_t found = Verify(text, size, cursor, hit, wanted);
            if (found != kNone)
                return found;
        }
    }
    return kNone;
}

// Lanes are taken lowest first, that is in text order, so the earliest candidate place that holds
// a keyword wins. Without a find, cursor is left for the caller's loop to advance by the full
// width.
std::size_t CaselessSetFinder::VerifyPlaces(const unsigned char* text, std::size_t size,
                                            std::size_t& cursor, std::uint64_t places,
                                            const unsigned char* hits,
                                            std::uint64_t wanted) const {
    while (places != 0) {
        const auto lane = static_cast<unsigned>(__builtin_ctzll(places));
        places &= places - 1;
        const std::size_t found = Verify(text, size, cursor + lane, hits[lane], wanted);
        if (found != kNone) {
            cursor += lane;
            return found;
        }
    }
    return kNone;
}

#if defined(SORVANE_SET_WIDE)
__attribute__((target("ssse3"))) std::size_t
CaselessSetFinder::ScanNarrow(const unsigned char* text, std::size_t size, std::size_t& cursor,
                              std::size_t end, std::uint64_t wanted, unsigned char buckets) const {
    const __m128i halves = _mm_set1_epi8(0x0F);
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi8(static_cast<char>(buckets));
    __m128i low[kRows], high[kRows];
    for (std::size_t j = 0; j < kRows; ++j) {
        low[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(tables_.low[j]));
        high[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(tables_.high[j]));
    }
    alignas(16) unsigned char hits[16];
    // Sixteen places need the bytes up to kRows - 1 past the last of them.
    for (; cursor + 16 + kRows - 1 <= size && cursor + 16 <= end; cursor += 16) {
        __m128i hit = keep;
        // Unrolled, so that the tables stay in registers.
#pragma GCC unroll 3
        for (std::size_t j = 0; j < kRows; ++j) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + cursor + j));
            const __m128i lo = _mm_and_si128(bytes, halves);
            // Shifting 16-bit lanes pulls bits of the next byte into the top half of each byte;
            // the mask drops them and leaves the high half as an index from 0 to 15.
            const __m128i hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), halves);
            // Every index is at most 15, so the shuffle never takes the zeroing path it gives to
            // indices with the top bit set.
            hit = _mm_and_si128(
                hit, _mm_and_si128(_mm_shuffle_epi8(low[j], lo), _mm_shuffle_epi8(high[j], hi)));
        }
        // The mask has a bit for each lane that is zero; flipping the low 16 bits leaves the lanes
        // where some bucket survived.
        auto places = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(hit, zero))) ^ 0xFFFFu;
        if (places == 0)
            continue;
        // VerifyPlaces reads each candidate lane's buckets from this copy.
        _mm_store_si128(reinterpret_cast<__m128i*>(hits), hit);
        if (const std::size_t found = VerifyPlaces(text, size, cursor, places, hits, wanted);
            found != kNone)
            return found;
    }
    return kNone;
}

__attribute__((target("avx2"))) std::size_t
CaselessSetFinder::ScanWide(const unsigned char* text, std::size_t size, std::size_t& cursor,
                            std::size_t end, std::uint64_t wanted, unsigned char buckets) const {
    const __m256i halves = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i keep = _mm256_set1_epi8(static_cast<char>(buckets));
    __m256i low[kRows], high[kRows];
    for (std::size_t j = 0; j < kRows; ++j) {
        // The lookup works within each half of the register: both halves hold the table.
        low[j] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(tables_.low[j])));
        high[j] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(tables_.high[j])));
    }
    alignas(32) unsigned char hits[32];
    for (; cursor + 32 + kRows - 1 <= size && cursor + 32 <= end; cursor += 32) {
        __m256i hit = keep;
        // Unrolled, so that the tables stay in registers.
#pragma GCC unroll 3
        for (std::size_t j = 0; j < kRows; ++j) {
            const __m256i bytes =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + cursor + j));
            const __m256i lo = _mm256_and_si256(bytes, halves);
            const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halves);
            hit = _mm256_and_si256(hit, _mm256_and_si256(_mm256_shuffle_epi8(low[j], lo),
                                                         _mm256_shuffle_epi8(high[j], hi)));
        }
        // The movemask is 32 bits wide, exactly the width of unsigned, so inverting it marks just
        // the nonzero lanes.
        auto places = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, zero)));
        if (places == 0)
            continue;
        _mm256_store_si256(reinterpret_cast<__m256i*>(hits), hit);
        if (const std::size_t found = VerifyPlaces(text, size, cursor, places, hits, wanted);
            found != kNone)
            return found;
    }
    return kNone;
}

__attribute__((target("avx512f,avx512bw"))) std::size_t
CaselessSetFinder::ScanWidest(const unsigned char* text, std::size_t size, std::size_t& cursor,
                              std::size_t end, std::uint64_t wanted, unsigned char buckets) const {
    const __m512i halves = _mm512_set1_epi8(0x0F);
    const __m512i keep = _mm512_set1_epi8(static_cast<char>(buckets));
    // Each quarter of the register holds the table, as the lookup works within quarters.
    __m512i low[kRows], high[kRows];
    // A 16-byte table cannot be broadcast straight into a 512-bit register here, so four copies
    // are laid out in memory and loaded.
    alignas(64) unsigned char quarters[2][64];
    for (std::size_t j = 0; j < kRows; ++j) {
        for (std::size_t q = 0; q < 64; q += 16) {
            std::memcpy(quarters[0] + q, tables_.low[j], 16);
            std::memcpy(quarters[1] + q, tables_.high[j], 16);
        }
        low[j] = _mm512_load_si512(quarters[0]);
        high[j] = _mm512_load_si512(quarters[1]);
    }
    alignas(64) unsigned char hits[64];
    for (; cursor + 64 + kRows - 1 <= size && cursor + 64 <= end; cursor += 64) {
        __m512i hit = keep;
        // Unrolled, so that the tables stay in registers.
#pragma GCC unroll 3
        for (std::size_t j = 0; j < kRows; ++j) {
            const __m512i bytes = _mm512_loadu_si512(text + cursor + j);
            const __m512i lo = _mm512_and_si512(bytes, halves);
            const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(bytes, 4), halves);
            hit = _mm512_and_si512(hit, _mm512_and_si512(_mm512_shuffle_epi8(low[j], lo),
                                                         _mm512_shuffle_epi8(high[j], hi)));
        }
        // One bit for each lane with a surviving bucket, with no compare and no inversion.
        std::uint64_t places = _mm512_test_epi8_mask(hit, hit);
        if (places == 0)
            continue;
        _mm512_store_si512(hits, hit);
        if (const std::size_t found = VerifyPlaces(text, size, cursor, places, hits, wanted);
            found != kNone)
            return found;
    }
    return kNone;
}

// Whole lookups take one two-register permute for each row where the halves take two shuffles, and
// they admit no mix of one byte's low half with another's high half.
template <bool kHighBytes>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t
CaselessSetFinder::ScanWholeBytes(const unsigned char* text, std::size_t size,
                                  std::size_t& cursor, std::size_t end, std::uint64_t wanted,
                                  unsigned char buckets) const {
    const __m512i keep = _mm512_set1_epi8(static_cast<char>(buckets));
    // Per row: the ASCII half of its table in two registers, and the other half in two more.
    __m512i ascii[kRows][2], past[kRows][2];
    for (std::size_t j = 0; j < kRows; ++j)
        for (std::size_t h = 0; h < 2; ++h) {
            // Entries 0 to 127 of the row's table go into the two ascii registers, and entries 128
            // to 255 into the two past registers.
            ascii[j][h] = _mm512_load_si512(tables_.whole[j] + 64 * h);
            past[j][h] = _mm512_load_si512(tables_.whole[j] + 128 + 64 * h);
        }
    alignas(64) unsigned char hits[64];
    for (; cursor + 64 + kRows - 1 <= size && cursor + 64 <= end; cursor += 64) {
        __m512i hit = keep;
        // Unrolled, so that the tables stay in registers.
#pragma GCC unroll 3
        for (std::size_t j = 0; j < kRows; ++j) {
            const __m512i bytes = _mm512_loadu_si512(text + cursor + j);
            // The lookup takes the low seven bits of each byte.
            __m512i row = _mm512_permutex2var_epi8(ascii[j][0], bytes, ascii[j][1]);
            // Byte 0xE5 alone would read entry 0x65. Here the lanes whose top bit is set take
            // their entry from the upper 128 instead.
            if constexpr (kHighBytes)
                row = _mm512_mask_blend_epi8(
                    _mm512_movepi8_mask(bytes), row,
                    _mm512_permutex2var_epi8(past[j][0], bytes, past[j][1]));
            hit = _mm512_and_si512(hit, row);
        }
        std::uint64_t places = _mm512_test_epi8_mask(hit, hit);
        if (places == 0)
            continue;
        _mm512_store_si512(hits, hit);
        if (const std::size_t found = VerifyPlaces(text, size, cursor, places, hits, wanted);
            found != kNone)
            return found;
    }
    return kNone;
}
#else
// On other builds width_ is always Scalar, and these return kNone with cursor unchanged, so
// ScanScalar covers every place.
std::size_t CaselessSetFinder::ScanWidest(const unsigned char*, std::size_t, std::size_t&,
                                          std::size_t, std::uint64_t, unsigned char) const {
    return kNone;
}
template <bool kHighBytes>
std::size_t CaselessSetFinder::ScanWholeBytes(const unsigned char*, std::size_t, std::size_t&,
                                              std::size_t, std::uint64_t, unsigned char) const {
    return kNone;
}
std::size_t CaselessSetFinder::ScanNarrow(const unsigned char*, std::size_t, std::size_t&,
                                          std::size_t, std::uint64_t, unsigned char) const {
    return kNone;
}
std::size_t CaselessSetFinder::ScanWide(const unsigned char*, std::size_t, std::size_t&,
                                        std::size_t, std::uint64_t, unsigned char) const {
    return kNone;
}
#endif

std::size_t CaselessSetFinder::find(std::string_view text, std::size_t& cursor,
                                    std::uint64_t wanted) const {
    // Drops wanted bits beyond the keywords held; 64 keywords is taken apart, as shifting a 64-bit
    // one by 64 is undefined.
    wanted &=
        keywords_.size() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << keywords_.size()) - 1;
    // No window fits, or nothing is wanted: cursor moves to the end of the text, so no place is
    // left to search.
    if (wanted == 0 || text.size() < windowSize_) {
        cursor = std::max(cursor, text.size());
        return kNone;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // With size 10 and a window of 3, end is 8: places 0 to 7, the last window covering bytes 7 to
    // 9.
    const std::size_t end = size - windowSize_ + 1; // places a window can stand at
    const unsigned char buckets = BucketsOf(wanted);
    std::size_t found = kNone;
    // Each scan that ends without a find leaves cursor where its width no longer fits, and the
    // next narrower scan goes on from there. With Widest, size 100 and a window of 3: places 0 to
    // 63 at 64, 64 to 95 at 32, none at 16, and 96 and 97 one by one.
    if (width_ == Width::WholeBytes)
        found = highWindow_ ? ScanWholeBytes<true>(p, size, cursor, end, wanted, buckets)
                            : ScanWholeBytes<false>(p, size, cursor, end, wanted, buckets);
    if (width_ == Width::Widest)
        found = ScanWidest(p, size, cursor, end, wanted, buckets);
    if (found == kNone && width_ >= Width::Wide)
        found = ScanWide(p, size, cursor, end, wanted, buckets);
    if (found == kNone && width_ != Width::Scalar)
        found = ScanNarrow(p, size, cursor, end, wanted, buckets);
    if (found == kNone)
        found = ScanScalar(p, size, cursor, end, wanted, buckets);
    return found;
}

} // namespace sorvane
