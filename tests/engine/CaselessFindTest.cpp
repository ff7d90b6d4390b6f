// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CaselessSearch.h"

#include "engine/TextHelpers.h"

#include <gtest/gtest.h>
#include <random>

using namespace sorvane;
using namespace std::string_literals;

namespace {

// Where the keyword first occurs in the text folded by the ASCII-only rule, written plainly.
std::size_t PlainFind(std::string_view text, const std::string& keyword) {
    const std::size_t at = LowerAscii(text).find(keyword);
    return at == std::string::npos ? CaselessFinder::kNotFound : at;
}

// Random texts over an alphabet of near misses, short and long enough for every loop of the
// finder and its ends; one-byte keywords (letter and not), two-byte and long ones; texts that
// repeat a long keyword's start, which send the search to its linear scan.
TEST(CaselessFinder, FindsTheFirstOccurrenceWhereThePlainRuleDoes) {
    const std::string alphabet = "aAbBc_ \0\x81\x41\xE4\x61\xC1"s;
    std::mt19937 random(1213);
    auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    for (int round = 0; round < 6000; ++round) {
        const std::size_t size = round % 10 == 0 ? 2000 + random() % 3000 : random() % 200;
        const std::string keyword = LowerAscii(pick(1 + random() % (round % 3 == 0 ? 24 : 4)));
        std::string text = pick(size);
        if (round % 5 == 0 && keyword.size() > 1) {
            // The keyword's start over and over, the whole keyword perhaps at the end.
            text.clear();
            while (text.size() < size)
                text += keyword.substr(0, keyword.size() - 1);
            if (random() % 2)
                text += keyword;
        }
        ASSERT_EQ(CaselessFinder(keyword).find(text), PlainFind(text, keyword))
            << "round " << round << ", keyword size " << keyword.size() << ", text size "
            << text.size();
    }
}

TEST(CaselessFinder, EmptyAndImpossibleKeywords) {
    EXPECT_EQ(CaselessFinder("").find("abc"), 0u);
    EXPECT_EQ(CaselessFinder("").find(""), 0u);
    EXPECT_EQ(CaselessFinder("Abc").find("abc Abc ABC"), CaselessFinder::kNotFound);
    EXPECT_EQ(CaselessFinder("abc").find("ab"), CaselessFinder::kNotFound);
}

} // namespace
