// SPDX-License-Identifier: GPL-3.0-or-later
// The content test on files in the legacy Chinese encoding GBK / GB18030: a keyword is also found
// in its GB18030 form, at a character start, in a file that is not valid UTF-8 as a whole.

#include "engine/ContentPrefetch.h"
#include "engine/FileCollection.h"
#include "engine/KeywordMatching.h"

#include "TempTree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <tuple>

using namespace sorvane;
using namespace std::string_literals;

namespace {

// UTF-8 and GBK bytes of the texts the cases use.
const std::string kZhongWen = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文
const std::string kGbZhongWen = "\xD6\xD0\xCE\xC4";       // 中文
const std::string kSentence = "\xE8\xBF\x99\xE6\x98\xAF" + kZhongWen + "\xE6\x96\x87\xE6\x9C\xAC";
const std::string kGbSentence =
    "\xD5\xE2\xCA\xC7" + kGbZhongWen + "\xCE\xC4\xB1\xBE"; // 这是中文文本
const std::string kXing = "\xE5\xBD\xA2";  // 形: in GBK D0 CE, the end of 中 and the start of 文
const std::string kJuan = "\xE6\xB6\x93";  // 涓: in GBK E4 B8, the first two bytes of UTF-8 中
const std::string kFu = "\xE8\x85\x91";    // 腑: in GBK B8 AD, the middle of UTF-8 中
const std::string kShang = "\xE4\xB8\x84"; // 丄: in GBK 81 41, its second byte is "A"
const std::string kGbShang = "\x81\x41";
const std::string kGbOtherShang = "\x81\x61"; // 乤: the same first byte, then "a"

struct LegacyCase {
    const char* name;
    std::string text;
    int relation;
    TextList keywords;
    bool result;
};

void PrintTo(const LegacyCase& c, std::ostream* os) {
    *os << c.name;
}

const LegacyCase kCases[] = {
    {"Utf8Text", "x " + kSentence, kRelationAll, {kZhongWen}, true},
    {"GbkText", "x " + kGbSentence, kRelationAll, {kZhongWen}, true},
    {"GbkTextWithoutTheKeyword", kGbSentence, kRelationAny, {kShang}, false},
    {"NotAcrossTwoGbkCharacters", kGbZhongWen, kRelationAny, {kXing}, false},
    {"NotAcrossTwoUtf8Characters", kZhongWen, kRelationAny, {kXing}, false},
    // Valid UTF-8 is searched in UTF-8 only, though its bytes hold the GB18030 form at a start.
    {"ValidUtf8HoldingAGbkFormIsNotFound", kZhongWen, kRelationAny, {kJuan}, false},
    {"SameTextWithOneInvalidByteIsFound", kZhongWen + "\xFF", kRelationAny, {kJuan}, true},
    {"InvalidByteFarBehindCountsToo",
     kZhongWen + std::string(10000, 'x') + "\xFF",
     kRelationAny,
     {kJuan},
     true},
    {"TextEndingInsideAUtf8CharacterIsInvalid",
     "ok " + kZhongWen.substr(0, 2),
     kRelationAny,
     {kJuan},
     true},
    // Off a GB18030 character start, even where the text is not valid UTF-8.
    {"OffACharacterStartInValidUtf8", kZhongWen, kRelationAny, {kFu}, false},
    {"OffACharacterStartInInvalidText", kZhongWen + "\xFF", kRelationAny, {kFu}, false},
    {"SecondByteCapitalIsNotFolded", "\xFF" + kGbOtherShang, kRelationAny, {kShang}, false},
    {"SecondByteCapitalMatchesItself", "\xFF" + kGbShang, kRelationAny, {kShang}, true},
    {"AsciiLettersFoldInTheGbkForm", "ABC" + kGbZhongWen, kRelationAll, {"abc" + kZhongWen}, true},
    {"AsciiKeywordAsBefore", kGbSentence + " ABC", kRelationAll, {"abc"}, true},
    {"AllWithOneInEachForm",
     kZhongWen + " " + kGbSentence.substr(8),
     kRelationAll,
     {kZhongWen, "\xE6\x96\x87\xE6\x9C\xAC"},
     true},
    {"AllWithOneMissing", kGbSentence, kRelationAll, {kZhongWen, kShang}, false},
    {"AnyWithOneInGbk", kGbSentence, kRelationAny, {kShang, kZhongWen}, true},
    {"ZeroBytesBeforeTheGbkForm", "\0\0\0"s + kGbZhongWen, kRelationAll, {kZhongWen}, true},
};

constexpr std::size_t kPieceSizes[] = {1, 2, 7, 4096};

class LegacyContentTest : public testing::TestWithParam<std::tuple<LegacyCase, std::size_t>> {};

TEST_P(LegacyContentTest, SameResultInMemoryInPiecesAndFromAFile) {
    const auto& [c, pieceSize] = GetParam();
    EXPECT_EQ(MatchKeywords(c.text, c.relation, c.keywords), c.result);

    KeywordScanner scanner(c.relation, c.keywords);
    for (std::size_t at = 0; at < c.text.size() && !scanner.decided(); at += pieceSize)
        scanner.text(std::string_view(c.text).substr(at, pieceSize));
    EXPECT_EQ(scanner.result(), c.result);

    TempTree tree;
    NoHooks hooks;
    EXPECT_EQ(
        MatchFileKeywordsInPieces(tree.file("f", c.text), c.relation, c.keywords, hooks, pieceSize),
        c.result);
}

INSTANTIATE_TEST_SUITE_P(Rows, LegacyContentTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::ValuesIn(kPieceSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_piece" +
                                    std::to_string(std::get<1>(info.param));
                         });

// One scanner serves file after file: whatever texts it saw before its reset (invalid ones, ones
// that settled it early, ones that left a form half found), each case gives its own result.
TEST(LegacyContentScanner, ResetLeavesNothingOfTheTextsBefore) {
    for (const LegacyCase& c : kCases) {
        KeywordScanner scanner(c.relation, c.keywords);
        for (const LegacyCase& before : kCases) {
            for (int relation : {kRelationAll, kRelationAny}) {
                scanner.reset(relation);
                for (std::size_t at = 0; at < before.text.size() && !scanner.decided(); at += 3)
                    scanner.text(std::string_view(before.text).substr(at, 3));
            }
            scanner.reset(c.relation);
            for (std::size_t at = 0; at < c.text.size() && !scanner.decided(); at += 3)
                scanner.text(std::string_view(c.text).substr(at, 3));
            EXPECT_EQ(scanner.result(), c.result) << c.name << " after " << before.name;
        }
    }
}

TEST(LegacyContentScanner, GbkFormSettlesOnlyOnceTheTextIsKnownInvalid) {
    // GBK text is invalid UTF-8 from its first character: found, and no more text is needed.
    KeywordScanner gbk(kRelationAny, {kZhongWen});
    EXPECT_FALSE(gbk.text(kGbZhongWen + " more text"));
    EXPECT_TRUE(gbk.result());

    // Valid so far: the GB18030 form alone settles nothing, the rest of the file decides.
    KeywordScanner utf8(kRelationAll, {kJuan});
    EXPECT_TRUE(utf8.text(kZhongWen + " more text"));
    EXPECT_FALSE(utf8.result());
    EXPECT_FALSE(utf8.text("\xFF"));
    EXPECT_TRUE(utf8.result());
}

TEST(LegacyContentScanner, EveryKeywordFoundAfterAnEarlyEndWaitsForTheText) {
    // Under "any" the scanner gives up at "abc". The text seen ends inside a UTF-8 character,
    // but the file may go on to complete it: 涓, seen only in its GB18030 form, is not yet found.
    KeywordScanner scanner(kRelationAny, {"abc", kJuan});
    EXPECT_TRUE(scanner.text(kZhongWen.substr(0, 2)));
    EXPECT_FALSE(scanner.text(kZhongWen.substr(2, 1) + "abc" + kZhongWen.substr(0, 1)));
    EXPECT_TRUE(scanner.anyFound());
    EXPECT_FALSE(scanner.allFound());
}

// One search over a folder: the same Chinese text stored in four encodings is found in each,
// and a file that holds a keyword's GB18030 bytes only off a character start is not.
class LegacyTree : public testing::Test {
protected:
    TempTree tree;
    FileList files;

    void SetUp() override {
        tree.file("utf8.txt", "note: " + kSentence + "\n");
        tree.file("gbk.txt", "note: " + kGbSentence + "\r\n");
        // 这是中文文本 as UTF-16 units, after the mark.
        const char16_t units[] = {0x8FD9, 0x662F, 0x4E2D, 0x6587, 0x6587, 0x672C};
        std::string le = "\xFF\xFE", be = "\xFE\xFF";
        for (char16_t u : units) {
            le += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
            be += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
        }
        tree.file("utf16le.txt", le);
        tree.file("utf16be.txt", be);
        tree.file("plain.txt", "nothing Chinese here\n");
        // Not valid UTF-8, and the GB18030 bytes of 中文 follow a lead byte that takes their first.
        tree.file("offstart.txt", "note: \xC4" + kGbZhongWen + "\n");
        // UTF-8 text with one stray byte: it holds the GB18030 bytes of 腑 inside the UTF-8 中.
        tree.file("strayed.txt", "note: " + kSentence + "\xFF\n");
        NoHooks hooks;
        CollectFiles(tree.root(), "*.txt", 0, files, hooks);
    }

    std::vector<std::string> Listed(const TextList& keywords, unsigned threads) {
        PrefetchOptions options;
        options.threads = threads;
        ContentPrefetch prefetch(files, keywords, options);
        NoHooks hooks;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const bool single = MatchFileKeywords(files.fullPath(i), kRelationAll, keywords, hooks);
            const bool ahead = prefetch.test(i, kRelationAll, hooks) == FileVerdict::Passes;
            EXPECT_EQ(ahead, single) << files.fullPath(i);
            if (single)
                names.push_back(files.fullPath(i).substr(tree.root().size() + 1));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(LegacyTree, OneChineseKeywordFindsEveryEncodingOfTheText) {
    ASSERT_EQ(files.size(), 7u);
    const std::vector<std::string> expected = {"gbk.txt", "strayed.txt", "utf16be.txt",
                                               "utf16le.txt", "utf8.txt"};
    for (unsigned threads : {1u, 2u})
        EXPECT_EQ(Listed({kZhongWen}, threads), expected) << threads << " threads";
}

TEST_F(LegacyTree, KeywordOffACharacterStartIsNotListed) {
    // The GB18030 bytes of 腑 stand only inside a UTF-8 character, in utf8.txt and strayed.txt.
    for (unsigned threads : {1u, 2u})
        EXPECT_TRUE(Listed({kFu}, threads).empty()) << threads << " threads";
    // Those of 形 stand across 中 and 文 in gbk.txt, and start a character in offstart.txt, where
    // the lead byte before 中 took its first byte.
    for (unsigned threads : {1u, 2u})
        EXPECT_EQ(Listed({kXing}, threads), std::vector<std::string>{"offstart.txt"})
            << threads << " threads";
}

} // namespace
