// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/TextHelpers.h"

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// One row: the text given to SplitList and the pieces it should append, in order.
struct SplitCase {
    const char* name;
    std::string text;
    TextList pieces;
};

class SplitListTest : public testing::TestWithParam<SplitCase> {};

// The list starts with "kept", so the test shows that SplitList appends after what is already
// there and returns only the count it added; for example, "a,,b," returns 2 and leaves {"kept",
// "a", "b"}.
TEST_P(SplitListTest, AppendsNonEmptyPiecesInOrder) {
    const SplitCase& c = GetParam();
    TextList list{"kept"};
    int n = SplitList(c.text, list);
    TextList expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(n, static_cast<int>(c.pieces.size()));
    EXPECT_EQ(list, expected);
}

// Only the ASCII comma and the full-width comma split. Empty pieces from runs, leading or trailing
// commas are dropped. Blanks, repeats and semicolons stay inside the pieces.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitListTest,
    testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"OnlyCommas", ",,", {}},
                    SplitCase{"RunsAndTrailingComma", "a,,b,", {"a", "b"}},
                    SplitCase{"LeadingComma", ",a", {"a"}},
                    SplitCase{"FullWidthComma", "*.txt\xEF\xBC\x8C*.jsp", {"*.txt", "*.jsp"}},
                    SplitCase{"BlankKept", "*.txt, *.jsp", {"*.txt", " *.jsp"}},
                    SplitCase{"RepeatsKept", "abc,abc", {"abc", "abc"}},
                    SplitCase{"BlanksOnly", "  ", {"  "}},
                    SplitCase{"SemicolonIsNoDelimiter", "a;b", {"a;b"}},
                    SplitCase{"ChineseKeywords", "中文,形", {"中文", "形"}}),
    [](const auto& info) { return std::string(info.param.name); });

// `capacity` is the largest size in bytes the text may reach. `result` is 0 when the text was
// replaced, -1 when `find` is absent, and -2 when a replacement would pass `capacity`.
struct ReplaceCase {
    const char* name;
    std::string text;
    std::size_t capacity;
    std::string find, replacement;
    int result;
    std::string after;
};

class ReplaceTextTest : public testing::TestWithParam<ReplaceCase> {};

// The row is copied because ReplaceText changes its text in place.
TEST_P(ReplaceTextTest, ReplacesWithinCapacity) {
    ReplaceCase c = GetParam();
    EXPECT_EQ(ReplaceText(c.text, c.capacity, c.find, c.replacement), c.result);
    EXPECT_EQ(c.text, c.after);
}

// Example: with "ab" and capacity 4, "axyz" fits; with capacity 3 it fails with -2 and the text is
// untouched. With "abab" and capacity 5, the first "b" gives "axyab", and the second would need 6
// bytes, so that first change stays. Replaced text is not searched again ("aaa" becomes "aaaaaa"),
// and a shrink succeeds even at capacity 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplaceTextTest,
    testing::Values(ReplaceCase{"NotFound", "abc", 10, "x", "y", -1, "abc"},
                    ReplaceCase{"GrowWithinCapacity", "ab", 4, "b", "xyz", 0, "axyz"},
                    ReplaceCase{"GrowPastCapacity", "ab", 3, "b", "xyz", -2, "ab"},
                    ReplaceCase{"ReplacementHoldsFind", "aaa", 100, "a", "aa", 0, "aaaaaa"},
                    ReplaceCase{"ShrinkIgnoresCapacity",
                                "a\xEF\xBC\x8C"
                                "b",
                                0, "\xEF\xBC\x8C", ",", 0, "a,b"},
                    ReplaceCase{"StopsAtSecondOccurrence", "abab", 5, "b", "xy", -2, "axyab"}),
    [](const auto& info) { return std::string(info.param.name); });

// It returns true only when it appended; the bytes must match exactly, so case or a trailing "/"
// makes a new entry.
TEST(AddUniqueText, ComparesPathsByteForByte) {
    TextList list;
    EXPECT_TRUE(AddUniqueText("/data", list));
    EXPECT_FALSE(AddUniqueText("/data", list));
    EXPECT_TRUE(AddUniqueText("/Data", list)); // case-sensitive file names: two folders
    EXPECT_TRUE(AddUniqueText("/data/", list));
    EXPECT_EQ(list, (TextList{"/data", "/Data", "/data/"}));
}

// Every "/" counts, including the doubled leading pair.
TEST(CountSeparators, CountsSlashes) {
    EXPECT_EQ(CountSeparators("/a/b"), 2);
    EXPECT_EQ(CountSeparators("//server/share"), 3);
    EXPECT_EQ(CountSeparators("a"), 0);
    EXPECT_EQ(CountSeparators("/"), 1);
}

// The embedded NUL survives, so the function works on the whole length and does not stop at the
// first zero byte.
TEST(StripLineBreaks, RemovesEveryCrAndLf) {
    EXPECT_EQ(StripLineBreaks("/work\r\n"), "/work");
    EXPECT_EQ(StripLineBreaks("a\rb\nc"), "abc");
    EXPECT_EQ(StripLineBreaks(std::string("a\0b\r\n", 5)), std::string("a\0b", 3));
}

// The arguments are start and length; the length is clipped to the text, and a start past the end
// gives "".
TEST(CopySubText, TakesTheRangeAndClipsAtTheEnd) {
    EXPECT_EQ(CopySubText("/data/sub/a.txt", 5, 10), "/sub/a.txt");
    EXPECT_EQ(CopySubText("abc", 1, 100), "bc");
    EXPECT_EQ(CopySubText("abc", 5, 1), "");
}

// "@", "[", "`" and "{" lie next to the letter ranges, so only "A" to "Z" may change.
TEST(LowerAscii, FoldsOnlyAsciiCapitals) {
    EXPECT_EQ(LowerAscii("ABC xyz @[`{"), "abc xyz @[`{");
    // Full-width letters and non-ASCII bytes stay as they are.
    EXPECT_EQ(LowerAscii("\xEF\xBC\xA1"), "\xEF\xBC\xA1");
    EXPECT_EQ(LowerAscii("Ä"), "Ä");
}

// An empty text counts as blank.
TEST(IsBlank, TreatsControlBytesAsBlank) {
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank(" \t\r\n"));
    EXPECT_FALSE(IsBlank(" a "));
    EXPECT_FALSE(IsBlank("\xE3\x80\x80")); // ideographic space is not trimmed
}

} // namespace
