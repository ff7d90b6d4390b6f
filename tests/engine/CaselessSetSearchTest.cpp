// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CaselessSetSearch.h"

#include "engine/KeywordMatching.h"
#include "engine/TextHelpers.h"

#include <gtest/gtest.h>
#include <random>

using namespace sorvane;
using namespace std::string_literals;

namespace {

using Width = CaselessSetFinder::Width;

// Every width this processor can run, the plain one included.
std::vector<Width> Widths() {
    std::vector<Width> widths{Width::Scalar};
    if (CaselessSetFinder::WidestAvailable() >= Width::Narrow)
        widths.push_back(Width::Narrow);
    if (CaselessSetFinder::WidestAvailable() >= Width::Wide)
        widths.push_back(Width::Wide);
    if (CaselessSetFinder::WidestAvailable() >= Width::Widest)
        widths.push_back(Width::Widest);
    if (CaselessSetFinder::WidestAvailable() >= Width::WholeBytes)
        widths.push_back(Width::WholeBytes);
    return widths;
}

const char* NameOf(Width width) {
    switch (width) {
    case Width::WholeBytes:
        return "whole bytes";
    case Width::Widest:
        return "widest";
    case Width::Wide:
        return "wide";
    case Width::Narrow:
        return "narrow";
    case Width::Scalar:
        break;
    }
    return "scalar";
}

// The rule written plainly: fold a copy of the text, then look for each keyword in it.
std::uint64_t PlainFound(std::string_view text, const std::vector<std::string>& keywords,
                         std::uint64_t wanted) {
    const std::string folded = LowerAscii(text);
    std::uint64_t found = 0;
    for (std::size_t i = 0; i < keywords.size(); ++i)
        if ((wanted >> i & 1) != 0 && folded.find(keywords[i]) != std::string::npos)
            found |= std::uint64_t{1} << i;
    return found;
}

// Everything the finder finds of `wanted`, each keyword taken out once found.
std::uint64_t FinderFound(const CaselessSetFinder& finder, std::string_view text,
                          std::uint64_t wanted) {
    std::uint64_t found = 0;
    std::size_t cursor = 0;
    for (;;) {
        const std::size_t index = finder.find(text, cursor, wanted);
        if (index == CaselessSetFinder::kNone)
            return found;
        EXPECT_EQ(found >> index & 1, 0u) << "keyword " << index << " found twice";
        found |= std::uint64_t{1} << index;
        wanted &= ~(std::uint64_t{1} << index);
    }
}

std::vector<std::string_view> Views(const std::vector<std::string>& keywords) {
    return {keywords.begin(), keywords.end()};
}

const std::string kZhong = "\xE4\xB8\xAD"; // 中
const std::string kWen = "\xE6\x96\x87";   // 文
const std::string kXing = "\xE5\xBD\xA2";  // 形

struct SetCase {
    const char* name;
    std::string text;
    std::vector<std::string> keywords;
    std::uint64_t found; // bit i: keyword i occurs
};

const SetCase kSetCases[] = {
    {"OneOfThreeInCapitals", "x RCU_Read y", {"spin_lock", "rcu_read", "kfree"}, 0b010},
    {"PrefixesOfEachOther", "xxABCx", {"abc", "ab", "abcd"}, 0b011},
    {"OverlappingOccurrences", "ababa", {"abab", "baba", "ababab"}, 0b011},
    {"SameStartPlace", "--Needles--", {"needle", "needles", "need"}, 0b111},
    {"NotAcrossCharacters", kZhong + kWen, {kXing, "zz"}, 0},
    {"ChineseFound", "a" + kZhong + kWen + "b", {kWen, "q" + kZhong}, 0b01},
    // The bytes are folded as they are, whatever character they belong to.
    {"SecondByteCapitalFolds", "\x81\x41\x81", {"\x81\x61\x81"s, "zz"}, 0b01},
    {"HighByteIsNoLetter", "\xC1\xC1", {"\xE1\xE1"s, "aa"}, 0},
    {"AtSignIsNoBacktick", "@X{Y[Z", {"`x", "[y", "{z"}, 0},
    {"ShortAmongLong", std::string(40, '.') + "Q" + std::string(40, '.'), {"needle", "q"}, 0b10},
    {"AtTheVeryStart", "NEEDLE" + std::string(100, ' '), {"haystack", "needle"}, 0b10},
    {"AtTheVeryEnd", std::string(100, ' ') + "haySTACK", {"haystack", "needle"}, 0b01},
    {"OnlyNearMisses",
     std::string(50, '-') + "needl eedle haystac aystack NEEDLf" + std::string(50, '-'),
     {"needle", "haystack"},
     0},
    {"ZeroBytesAreText", "a\0\0b"s + std::string(64, 'x'), {"\0\0b"s, "a\0\0\0"s}, 0b01},
    {"TextShorterThanWindow", "ab", {"abc", "abd"}, 0},
};

TEST(CaselessSetFinder, FindsWhatThePlainRuleFinds) {
    for (const Width width : Widths()) {
        for (const SetCase& c : kSetCases) {
            const CaselessSetFinder finder(Views(c.keywords), width);
            const std::uint64_t all = (std::uint64_t{1} << c.keywords.size()) - 1;
            EXPECT_EQ(FinderFound(finder, c.text, all), c.found) << c.name << ", " << NameOf(width);
            EXPECT_EQ(PlainFound(c.text, c.keywords, all), c.found) << c.name; // the row is right
        }
    }
}

// Random texts over a small alphabet rich in near misses (letters in both cases, high bytes with
// a letter after them, zero bytes), long enough for the wide loops and their ends; keywords that
// are prefixes of each other, more of them than the filter has buckets, and any subset wanted.
TEST(CaselessSetFinder, AgreesWithThePlainRuleOnRandomTexts) {
    const std::string alphabet = "aAbBc_ \0\x81\x41\xE4\x61\xC1"s;
    std::mt19937 random(2026);
    auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    for (const Width width : Widths()) {
        for (int round = 0; round < 4000; ++round) {
            const std::string text = pick(random() % 300);
            std::vector<std::string> keywords;
            const std::size_t count = 2 + random() % (round % 4 == 0 ? 20 : 5);
            while (keywords.size() < count) {
                std::string keyword = LowerAscii(pick(1 + random() % 6));
                if (!keywords.empty() && random() % 3 == 0) // a prefix or an extension of one
                    keyword = keywords.back().substr(0, 1 + random() % keywords.back().size()) +
                              (random() % 2 ? LowerAscii(pick(random() % 3)) : "");
                keywords.push_back(keyword);
            }
            const CaselessSetFinder finder(Views(keywords), width);
            const std::uint64_t all = (std::uint64_t{1} << count) - 1;
            const std::uint64_t wanted = round % 2 ? all : (random() & all);
            ASSERT_EQ(FinderFound(finder, text, wanted), PlainFound(text, keywords, wanted))
                << "round " << round << ", " << NameOf(width) << ", text size " << text.size();
        }
    }
}

// Reference for the scanner: each keyword's UTF-8 form, by the plain rule, over the whole text.
bool PlainMatch(std::string_view text, int relation, const std::vector<std::string>& keywords) {
    const std::uint64_t all = (std::uint64_t{1} << keywords.size()) - 1;
    const std::uint64_t found = PlainFound(text, keywords, all);
    return relation == kRelationAll ? found == all : found != 0;
}

// The scanner with several keywords, the text given in pieces of every size: an occurrence across
// a border is found, "any" and "all" give the plain rule's answer.
TEST(KeywordScanner, SeveralKeywordsInPiecesAgreeWithThePlainRule) {
    const std::string alphabet = "aAbBc_ \0\x81\x41\xC1"s;
    std::mt19937 random(99);
    auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> keywords;
        const std::size_t count = 2 + random() % 4;
        while (keywords.size() < count)
            keywords.push_back(LowerAscii(pick(2 + random() % 5)));
        std::string text = pick(random() % 400);
        for (int i = 0; i < 2; ++i) { // occurrences, some letters in capitals, across borders
            std::string occurrence = keywords[random() % count];
            for (char& c : occurrence)
                if (c >= 'a' && c <= 'z' && random() % 2)
                    c = static_cast<char>(c - 0x20);
            if (random() % 2)
                text.insert(random() % (text.size() + 1), occurrence);
        }
        if (random() % 2)
            text = std::string(random() % 100, '\0') + text; // the zero runs of a hole
        const int relation = static_cast<int>(random() % 2);
        const TextList list(keywords.begin(), keywords.end());
        const std::size_t pieceSize = 1 + random() % 70;
        KeywordScanner scanner(relation, list);
        for (std::size_t at = 0; at < text.size() && !scanner.decided(); at += pieceSize)
            scanner.text(std::string_view(text).substr(at, pieceSize));
        scanner.end();
        ASSERT_EQ(scanner.result(), PlainMatch(text, relation, keywords))
            << "round " << round << ", piece " << pieceSize;
        ASSERT_EQ(MatchKeywords(text, relation, list), PlainMatch(text, relation, keywords))
            << "round " << round;
    }
}

} // namespace
