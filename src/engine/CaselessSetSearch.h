#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Finding which of several keywords occur in a byte text, in one pass over it, by the rule of
// CaselessFinder: the text is taken as folded by the ASCII-only lowercase rule, a lowercase ASCII
// letter of a keyword matches that letter in either case, every other keyword byte only itself.
//
// Each keyword is given a window of up to three of its bytes (its rarest); the text is filtered
// for places where some keyword's window may stand, 16, 32 or 64 places at a time with lookups
// in tables by the two halves of each byte (or, where the processor can, by the whole byte), and
// only those places are compared whole. So three keywords cost about one pass, and "any" ends at
// the first keyword found.
//
//   keywords {"spin_lock", "rcu"}: in "x RCU y" keyword 1 is found; in "spinlock" neither

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class CaselessSetFinder {
public:
    static constexpr std::size_t kMostKeywords = 64;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // How many places the filter takes at a time: the widest this processor has, or less.
    // WholeBytes takes 64 too, looking each byte up whole (AVX-512 VBMI): fewer steps a place
    // and fewer places to compare than by halves.
    enum class Width { Scalar = 1, Narrow = 16, Wide = 32, Widest = 64, WholeBytes = 65 };
    static Width WidestAvailable();

    // `keywords`: already folded (no ASCII capital), not empty, at most kMostKeywords.
    explicit CaselessSetFinder(const std::vector<std::string_view>& keywords,
                               Width width = WidestAvailable());

    // True when the filter runs on wide registers here; otherwise searching keyword by keyword
    // with CaselessFinder is faster.
    bool fast() const { return width_ != Width::Scalar; }
    std::size_t size() const { return keywords_.size(); }

    // Looks in `text` for a keyword of `wanted` (bit i: keyword i) that occurs whole, from the
    // place `cursor` on; returns its index, or kNone when none occurs. Every occurrence of a wanted
    // keyword before `cursor` must have been looked for already: start at 0, and after a find call
    // again with the same cursor, which then stands at the place found, and with fewer keywords.
    std::size_t find(std::string_view text, std::size_t& cursor, std::uint64_t wanted) const;

private:
    struct Keyword {
        std::string bytes;
        std::string masks;    // 0x20 where the byte is a letter: (text | mask) == byte
        std::size_t window;   // where its filtered bytes begin in it
        unsigned char bucket; // its bit in the tables
    };
    // Tables for window byte j: bucket bits of the keywords whose byte j can have that low or
    // that high half; a place is a candidate for a bucket when every byte has the bit in both.
    struct Tables {
        alignas(16) unsigned char low[3][16];
        alignas(16) unsigned char high[3][16];
        alignas(64) unsigned char whole[3][256]; // by the whole byte
    };

    std::vector<Keyword> keywords_;
    std::vector<std::uint64_t> inBucket_; // per bucket: the keywords in it
    Tables tables_{};
    std::size_t windowSize_ = 1;
    bool highWindow_ = false; // some window holds a byte past ASCII
    Width width_;

    unsigned char BucketsOf(std::uint64_t wanted) const;
    bool MatchesAt(const Keyword& keyword, const unsigned char* text, std::size_t size,
                   std::size_t place) const;
    // Compares the keywords of `buckets` whose window may stand at `place`; the first found, or
    // kNone.
    std::size_t Verify(const unsigned char* text, std::size_t size, std::size_t place,
                       unsigned buckets, std::uint64_t wanted) const;
    // Verify at each place marked in `places` (bit i: place cursor + i, its buckets hits[i]), in
    // order; the first keyword found, with `cursor` moved to its place, or kNone.
    std::size_t VerifyPlaces(const unsigned char* text, std::size_t size, std::size_t& cursor,
                             std::uint64_t places, const unsigned char* hits,
                             std::uint64_t wanted) const;
    // The filter over places [cursor, end) at the width; the first keyword found, or kNone with
    // `cursor` where it stopped.
    std::size_t ScanScalar(const unsigned char* text, std::size_t size, std::size_t& cursor,
                           std::size_t end, std::uint64_t wanted, unsigned char buckets) const;
    std::size_t ScanNarrow(const unsigned char* text, std::size_t size, std::size_t& cursor,
                           std::size_t end, std::uint64_t wanted, unsigned char buckets) const;
    std::size_t ScanWide(const unsigned char* text, std::size_t size, std::size_t& cursor,
                         std::size_t end, std::uint64_t wanted, unsigned char buckets) const;
    std::size_t ScanWidest(const unsigned char* text, std::size_t size, std::size_t& cursor,
                           std::size_t end, std::uint64_t wanted, unsigned char buckets) const;
    // With kHighBytes, bytes past ASCII are looked up in their own half of the tables; without,
    // they are taken as the ASCII byte of their low seven bits, which only adds places to
    // compare, and none where every window is ASCII and the text is UTF-8.
    template <bool kHighBytes>
    std::size_t ScanWholeBytes(const unsigned char* text, std::size_t size, std::size_t& cursor,
                               std::size_t end, std::uint64_t wanted,
                               unsigned char buckets) const;
};

} // namespace sorvane
