// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace sorvane;

namespace {

// One row: the generated test name, the pattern, the file name, and whether they must match.
struct WildcardCase {
    const char* name;
    std::string pattern;
    std::string text;
    bool match;
};

class WildcardTest : public testing::TestWithParam<WildcardCase> {};

// On failure the message prints both strings, so a row holding bytes outside ASCII can be traced.
TEST_P(WildcardTest, MatchesAsTheRulesSay) {
    const WildcardCase& c = GetParam();
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match)
        << "pattern \"" << c.pattern << "\" name \"" << c.text << "\"";
}

// The rows fix the rules. A star takes zero or more whole characters and a question mark exactly
// one; a valid multi-byte UTF-8 sequence counts as one character, while each byte of an invalid,
// truncated or surrogate sequence counts as one. Only ASCII letters ignore case, brackets and
// slashes are plain bytes, and an empty pattern matches only an empty name. A pattern that is only
// ".*" still needs its dot.
INSTANTIATE_TEST_SUITE_P(
    Rows, WildcardTest,
    testing::Values(WildcardCase{"StarMatchesEverything", "*", "report.txt", true},
                    WildcardCase{"StarMatchesNothingToo", "a*", "a", true},
                    WildcardCase{"StarAloneMatchesEmptyName", "*", "", true},
                    WildcardCase{"EmptyPatternOnlyEmptyName", "", "a", false},
                    WildcardCase{"Extension", "*.txt", "notes.txt", true},
                    WildcardCase{"ExtensionMustEnd", "*.txt", "notes.txt.bak", false},
                    WildcardCase{"StarNeedsTheLaterSegment", "*.txt", "txt", false},
                    WildcardCase{"BacktrackToLastStar", "*ab", "aab", true},
                    WildcardCase{"SeveralStars", "*a*b*c", "xaybzc", true},
                    WildcardCase{"SeveralStarsOutOfOrder", "*a*b*c", "xcybza", false},
                    WildcardCase{"PlainNameIsExact", "readme", "readme", true},
                    WildcardCase{"PlainNameNoPrefix", "readme", "readme2", false},
                    WildcardCase{"QuestionOneAsciiChar", "a?c", "abc", true},
                    WildcardCase{"QuestionNotZeroChars", "a?c", "ac", false},
                    WildcardCase{"QuestionNotTwoChars", "a?c", "abbc", false},
                    WildcardCase{"QuestionOverTwoByteChar", "?.txt", "\xC3\xA9.txt", true},
                    WildcardCase{"QuestionOverThreeByteChar", "?.txt", "中.txt", true},
                    WildcardCase{"QuestionOverFourByteChar", "x?", "x\xF0\x9F\x98\x80", true},
                    WildcardCase{"TwoQuestionsNotOneChar", "??.txt", "中.txt", false},
                    WildcardCase{"QuestionAfterStarTakesWholeChar", "*?", "中", true},
                    WildcardCase{"QuestionOverInvalidByte", "?.txt", "\xFF.txt", true},
                    WildcardCase{"QuestionOverTruncatedSequence", "??", "\xE4\xB8", true},
                    WildcardCase{"QuestionOverSurrogateBytes", "???", "\xED\xA0\x80", true},
                    WildcardCase{"StarBeforeInvalidBytes", "*\xFE.txt", "\xFF\xFE.txt", true},
                    // A "?" that took three bytes as one character reached the end of the name
                    // early, and the match where the star first takes the lone EF was missed.
                    WildcardCase{"QuestionReachingTheEndEarlyIsNoFinalMismatch", "*\xEF??",
                                 "\xEF\xEF\xA3\xA3", true},
                    WildcardCase{"AsciiCaseIgnoredInName", "*.txt", "A.TXT", true},
                    WildcardCase{"AsciiCaseIgnoredInPattern", "*.TXT", "a.txt", true},
                    WildcardCase{"NonAsciiCaseKept", "\xC3\xA9", "\xC3\x89", false},
                    WildcardCase{"LeadingBlankKept", " *.jsp", "a.jsp", false},
                    WildcardCase{"LeadingBlankMatchesBlankName", " *.jsp", " a.jsp", true},
                    WildcardCase{"BracketsAreLiteral", "[ab].c", "a.c", false},
                    WildcardCase{"BracketsMatchThemselves", "[ab].c", "[AB].c", true},
                    WildcardCase{"LiteralStarInNameByStar", "*", "*", true},
                    WildcardCase{"SeparatorIsPlainByte", "a/b", "a/b", true},
                    WildcardCase{"ChineseLiteral", "中*", "中文.txt", true},
                    WildcardCase{"ChineseLiteralMismatch", "形*", "中文.txt", false},
                    // A last ".*" may go unmatched, as on Windows.
                    WildcardCase{"StarDotStarMatchesNameWithoutDot", "*.*", "Makefile", true},
                    WildcardCase{"StarDotStarMatchesNameWithDot", "*.*", "notes.txt", true},
                    WildcardCase{"StarDotStarMatchesDotFile", "*.*", ".bashrc", true},
                    WildcardCase{"StarDotStarMatchesNameEndingInDot", "*.*", "a.", true},
                    WildcardCase{"NameDotStarMatchesBareName", "a.*", "a", true},
                    WildcardCase{"NameDotStarMatchesBareNameAnyCase", "a.*", "A", true},
                    WildcardCase{"NameDotStarMatchesExtension", "a.*", "a.txt", true},
                    WildcardCase{"NameDotStarMatchesSeveralDots", "a.*", "a.b.c", true},
                    WildcardCase{"NameDotStarNotLongerName", "a.*", "ab", false},
                    WildcardCase{"NameDotStarNotOtherName", "a.*", "b.txt", false},
                    WildcardCase{"NameDotStarsInARowToo", "a.**", "a", true},
                    WildcardCase{"QuestionDotStarOneCharacter", "?.*", "中", true},
                    WildcardCase{"QuestionDotStarNotTwoCharacters", "?.*", "ab", false},
                    WildcardCase{"DotStarAloneNeedsTheDot", ".*", "profile", false},
                    WildcardCase{"DotStarAloneMatchesDotFile", ".*", ".profile", true},
                    WildcardCase{"InnerDotStarMustMatch", "*.*x", "ab", false},
                    WildcardCase{"DotOtherEndMustMatch", "*.t*", "notes", false},
                    WildcardCase{"DotQuestionEndMustMatch", "a.?", "a", false},
                    // The star takes whole characters: "é" cannot end after its first byte.
                    WildcardCase{"StarThenContinuationByteNotInsideACharacter", "*\xA9.c",
                                 "\xC3\xA9.c", false},
                    WildcardCase{"StarThenContinuationByteAfterAnInvalidByte", "*\xA9.c",
                                 "\xFF\xA9.c", true},
                    WildcardCase{"StarThenNameLongerThanTheName", "*.json", "json", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WildcardStarsTest, TenThousandStarsAgainstALongNameEndQuickly) {
    // A run of stars matches like a single star, so each answer below depends only on the
    // pattern's remaining character.
    const std::string stars(10000, '*');
    const std::string longName(100000, 'a');
    // A backtracking matcher would take exponential time on these; they must simply finish.
    EXPECT_TRUE(WildcardMatch(stars, longName));
    // False because the name holds no b at all.
    EXPECT_FALSE(WildcardMatch(stars + "b", longName));
    // True: the final a matches the name's last byte and the stars take the rest.
    EXPECT_TRUE(WildcardMatch(stars + "a", longName));
    std::string alternating;
    for (int i = 0; i < 2000; ++i)
        alternating += "*a";
    // Each "*a" needs one more a, and 4000 a's are ample, but the final b never appears. The whole
    // pattern therefore fails only after every placement of the 2000 a's is ruled out, the
    // costliest shape for a matcher that retries each star.
    EXPECT_FALSE(WildcardMatch(alternating + "*b", std::string(4000, 'a')));
}

} // namespace

// A star and plain bytes ("*.txt") is matched by its end; "**" and the same bytes takes the
// general way. Both must agree on names rich in characters of several bytes and in broken ones.
TEST(WildcardSuffixTest, AgreesWithTheGeneralWay) {
    // The pieces mix ASCII letters of both cases and a dot with complete multi-byte sequences and
    // single stray bytes, so random names often join or break sequences.
    const std::vector<std::string> pieces = {"a", "B", ".", "c", "\xC3\xA9", "\xE4\xB8\xAD",
                                             "\xA9", "\xC3", "\xFF"};
    // The fixed seed makes every run use the same 20000 cases, so a failing round number can be
    // replayed.
    std::mt19937 random(99);
    // pick joins `length` randomly chosen pieces, so its result may be longer than `length` bytes.
    auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s += pieces[random() % pieces.size()];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        // The literal has one to three pieces and the name zero to five, so empty names and
        // literals longer than the name both occur.
        const std::string literal = pick(1 + random() % 3);
        const std::string name = pick(random() % 6);
        // The extra star adds nothing to what can match, so both patterns must give the same
        // answer. The check compares them with each other rather than with a fixed result.
        ASSERT_EQ(WildcardMatch("*" + literal, name), WildcardMatch("**" + literal, name))
            << "round " << round;
    }
}
