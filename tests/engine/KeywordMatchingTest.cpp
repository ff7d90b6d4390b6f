// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/KeywordMatching.h"

#include "TempTree.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <tuple>

using namespace sorvane;
using namespace std::string_literals;

namespace {

// Hooks that count every poll of the stop flag and, once stopAtCheck is reached, ask the search to
// stop; the count shows tests how many pieces were read between polls, and -1 means never stop.
struct CountingHooks final : SearchHooks {
    // Mutable because stopRequested is const yet must count each call.
    mutable int checks = 0; // tests of the stop flag
    int stopAtCheck = -1;
    bool stopRequested() const override {
        ++checks;
        // With stopAtCheck 2, the first call returns false and the second true; later calls stay
        // true because checks only grows.
        return stopAtCheck >= 0 && checks >= stopAtCheck;
    }
};

// The rule written plainly: fold a copy, then look for each keyword in turn.
bool ReferenceMatch(std::string_view text, int relation, const TextList& keywords) {
    // Only the text is folded and the keywords are used as given, so a keyword with a capital can
    // never be found (row UnloweredKeywordNeverFound).
    std::string folded = LowerAscii(text);
    bool anyFound = false;
    for (const std::string& keyword : keywords) {
        if (folded.find(keyword) != std::string::npos) {
            anyFound = true;
            // Only kRelationAll returns false on a miss; every other relation code keeps looking
            // and ends with anyFound, so codes like 2 or -1 behave as "any".
            if (relation == kRelationAny)
                return true;
        } else if (relation == kRelationAll) {
            return false;
        }
    }
    // Under "all" this is reached only when every keyword was found or the list is empty, so an
    // empty list gives false under both relations.
    return anyFound;
}

// UTF-8 bytes of the characters the cases use.
const std::string kZhong = "\xE4\xB8\xAD";      // 中
const std::string kWen = "\xE6\x96\x87";        // 文
const std::string kXing = "\xE5\xBD\xA2";       // 形
const std::string kFullA = "\xEF\xBC\xA1";      // Ａ
const std::string kFullSmallA = "\xEF\xBD\x81"; // ａ

// One row: the text, the relation code, the keywords and the expected result, which is checked
// against both MatchKeywords and ReferenceMatch.
struct MatchCase {
    const char* name;
    std::string text;
    int relation;
    TextList keywords;
    bool result;
};

// Lets gtest print a failing row by its name instead of dumping its bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

// The rows cover the relation codes, empty lists, texts and keywords, the bytes just outside A-Z,
// bytes above 0x7F that must not fold, embedded zero bytes, and keywords at the very end or longer
// than the text; MatchFileKeywordsTest reruns them all from files.
const MatchCase kMatchCases[] = {
    {"AllFoundInCapitals", "one ABC two XYZ", kRelationAll, {"abc", "xyz"}, true},
    {"AllWithOneMissing", "only abc here", kRelationAll, {"abc", "xyz"}, false},
    {"AllWithFirstMissing", "only xyz here", kRelationAll, {"abc", "xyz"}, false},
    {"AnyWithOneFound", "only xyz here", kRelationAny, {"abc", "xyz"}, true},
    {"AnyWithNoneFound", "neither", kRelationAny, {"abc", "xyz"}, false},
    {"OtherRelationLikeAny", "only xyz here", 2, {"abc", "xyz"}, true},
    {"OtherRelationNoneFound", "neither", -1, {"abc", "xyz"}, false},
    {"EmptyListAll", "abc", kRelationAll, {}, false},
    {"EmptyListAny", "abc", kRelationAny, {}, false},
    {"EmptyTextNotFound", "", kRelationAny, {"a"}, false},
    {"EmptyKeywordInEmptyText", "", kRelationAll, {""}, true},
    {"EmptyKeywordWithMissingOne", "", kRelationAll, {"", "a"}, false},
    {"MixedCaseText", "HeLLo WoRLD", kRelationAll, {"hello world"}, true},
    {"KeywordLoweredByTheRun", "aBc", kRelationAll, {LowerAscii("ABC")}, true},
    {"UnloweredKeywordNeverFound", "ABC", kRelationAny, {"ABC"}, false},
    {"LeadingBlankFoundAfterBlank", "x abc", kRelationAll, {" abc"}, true},
    {"LeadingBlankNeedsTheBlank", "xabc", kRelationAll, {" abc"}, false},
    {"ChineseFound", kZhong + kWen, kRelationAll, {kWen}, true},
    {"ChineseNotAcrossCharacters", kZhong + kWen, kRelationAny, {kXing}, false},
    {"FullWidthNotFolded", kFullA, kRelationAny, {kFullSmallA}, false},
    {"FullWidthItself", "x" + kFullA, kRelationAny, {kFullA}, true},
    // Only 0x41-0x5A fold: the bytes next to them stay as they are.
    {"AtSignIsNoBacktick", "@", kRelationAny, {"`"}, false},
    {"BracketIsNoBrace", "[", kRelationAny, {"{"}, false},
    {"CapitalZFolds", "Z", kRelationAny, {"z"}, true},
    {"ZeroBytesDoNotCutText", "abc\0\0def"s, kRelationAll, {"abc", "def"}, true},
    {"KeywordAtTheVeryEnd", std::string(100, '.') + "NeedLE", kRelationAll, {"needle"}, true},
    {"KeywordLongerThanText", "abc", kRelationAny, {"abcd"}, false},
    {"RepeatedBytes", "aaaaaab", kRelationAll, {"aab"}, true},
};

class MatchKeywordsTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchKeywordsTest, FollowsTheFoldingRule) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchKeywords(c.text, c.relation, c.keywords), c.result);
    // Checking the row against the plain rule as well means a wrong row fails here, instead of
    // agreeing with a matcher that is wrong in the same way.
    EXPECT_EQ(ReferenceMatch(c.text, c.relation, c.keywords), c.result); // the row itself is right
}

// Test names come from the row names, so those names must be unique and use only characters gtest
// accepts in names.
INSTANTIATE_TEST_SUITE_P(Rows, MatchKeywordsTest, testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes 1 and 2 split every multi-byte character and most keywords, 7 falls inside longer
// keywords, and 4096 holds any row text here in one piece.
constexpr std::size_t kPieceSizes[] = {1, 2, 7, 4096};

std::string PieceName(std::size_t size) {
    return "piece" + std::to_string(size);
}

// The same rows, as files read in pieces: the piece borders must change nothing.
class MatchFileKeywordsTest : public testing::TestWithParam<std::tuple<MatchCase, std::size_t>> {};

TEST_P(MatchFileKeywordsTest, GivesTheInMemoryResult) {
    // Each parameter pairs one row with one piece size from testing::Combine.
    const auto& [c, pieceSize] = GetParam();
    TempTree tree;
    std::string path = tree.file("f", c.text);
    CountingHooks hooks;
    // stopAtCheck stays -1, so these hooks never stop the read.
    EXPECT_EQ(MatchFileKeywordsInPieces(path, c.relation, c.keywords, hooks, pieceSize), c.result);
}

INSTANTIATE_TEST_SUITE_P(Rows, MatchFileKeywordsTest,
                         testing::Combine(testing::ValuesIn(kMatchCases),
                                          testing::ValuesIn(kPieceSizes)),
                         [](const auto& info) {
                             // For example "AllFoundInCapitals_piece7".
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    PieceName(std::get<1>(info.param));
                         });

// Files whose text is not their bytes, and keywords that span piece borders.
struct FileCase {
    // One file row: the raw file bytes, keywords that are always checked under kRelationAll, and
    // the expected result.
    const char* name;
    std::string file;
    TextList keywords;
    bool result;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

// Writes the mark FF FE and then each unit low byte first, so U+4E2D becomes 2D 4E.
std::string Utf16Le(std::u16string_view units) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

// Writes the mark FE FF and then each unit high byte first, so U+4E2D becomes 4E 2D.
std::string Utf16Be(std::u16string_view units) {
    std::string bytes = "\xFE\xFF";
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u >> 8));
        bytes.push_back(static_cast<char>(u & 0xFF));
    }
    return bytes;
}

// The UTF-16 rows expect the text to be compared as UTF-8 with the mark dropped: the two
// characters are found as their UTF-8 bytes, the mark bytes are not part of the text, and a file
// holding only the mark has no text; in a byte file, FF FE after the start is ordinary text.
// SpansEveryBorder puts "KeyWord" at offset 4093, so it crosses the 4096 border as well as the
// smaller ones.
const FileCase kFileCases[] = {
    {"Utf16LeChinese", Utf16Le(u"\u4E2D\u6587"), {kZhong + kWen}, true},
    {"Utf16BeChinese", Utf16Be(u"\u4E2D\u6587"), {kZhong + kWen}, true},
    {"Utf16LeCapitalsFold", Utf16Le(u"Line ONE\r\nline Two"), {"one\r\nline t"}, true},
    {"Utf16BeWordAfterZeroUnit", Utf16Be(u"a\0word"s), {"word"}, true},
    {"Utf16ChineseNotAcross", Utf16Le(u"\u4E2D\u6587"), {kXing}, false},
    {"Utf16MarkNotInText", Utf16Le(u"x"), {"\xFF\xFE"}, false},
    {"Utf16MarkAlone", "\xFF\xFE", {"a"}, false},
    {"ByteFileMarkLaterIsText", "ab\xFF\xFE", {"b\xFF\xFE"}, true},
    {"SpansEveryBorder",
     std::string(4093, '-') + "KeyWord" + std::string(9000, '-'),
     {"keyword"},
     true},
    {"SpansBorderAfterZeroBytes", std::string(4093, '\0') + "needle", {"needle"}, true},
    {"ThreeKeywordsSpreadOut",
     "alpha" + std::string(5000, ' ') + "BETA" + std::string(5000, ' ') + "gamma",
     {"gamma", "alpha", "beta"},
     true},
};

// Every file row runs under kRelationAll with every piece size.
class FileContentTest : public testing::TestWithParam<std::tuple<FileCase, std::size_t>> {};

TEST_P(FileContentTest, MatchesTheFilesText) {
    const auto& [c, pieceSize] = GetParam();
    TempTree tree;
    std::string path = tree.file("f", c.file);
    CountingHooks hooks;
    EXPECT_EQ(MatchFileKeywordsInPieces(path, kRelationAll, c.keywords, hooks, pieceSize),
              c.result);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileContentTest,
                         testing::Combine(testing::ValuesIn(kFileCases),
                                          testing::ValuesIn(kPieceSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    PieceName(std::get<1>(info.param));
                         });

// Random UTF-8 texts over a small alphabet rich in near misses, against the plain rule, in memory
// and fed to the scanner in pieces: catches faults at the edges of the wide compares and of
// pieces.
TEST(MatchKeywords, AgreesWithThePlainRuleOnRandomTexts) {
    // The two-byte items differ only by 0x20 in their second byte, as a and A do, so a fold that
    // looked beyond 0x41-0x5A would merge them; the zero byte tests zeros inside texts.
    const std::vector<std::string> alphabet = {"a", "A",   "b",        "B",
                                               " ", "\0"s, "\xC3\xA4", "\xC3\x84"};
    // A fixed seed makes every round reproducible, and each failure message names its round.
    std::mt19937 random(12345);
    auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s += alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        // Between 0 and 89 items, so a text can be empty or up to 178 bytes long.
        std::string text = pick(random() % 90);
        TextList keywords;
        for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k)
            keywords.push_back(LowerAscii(pick(1 + random() % 5)));
        // Codes 0, 1 and 2 go to both matchers unchanged, and the plain rule settles what each one
        // means.
        int relation = static_cast<int>(random() % 3);
        bool expected = ReferenceMatch(text, relation, keywords);
        ASSERT_EQ(MatchKeywords(text, relation, keywords), expected)
            << "round " << round << " text size " << text.size();

        std::size_t pieceSize = 1 + random() % 20;
        KeywordScanner scanner(relation, keywords);
        // The scanner can be decided before it sees any text, and text returns whether more is
        // still wanted, so pieces are fed only while it stays undecided.
        bool more = !scanner.decided();
        for (std::size_t at = 0; at < text.size() && more; at += pieceSize)
            more = scanner.text(std::string_view(text).substr(at, pieceSize));
        // end is called only when the whole text was fed without a decision, which settles the
        // keywords still not found.
        if (more)
            scanner.end();
        ASSERT_EQ(scanner.result(), expected) << "round " << round << " piece " << pieceSize;
    }
}

// One scanner serving many whole texts under "all", as a search's worker does: it looks for the
// keyword last missing first, so the order changes from text to text. The result, and what it
// says of the keywords found, must stay the plain rule's.
TEST(KeywordScanner, ReusedForWholeTextsUnderAllFollowsThePlainRule) {
    // The multi-letter items make keywords overlap, so finding one can hide or imply another.
    const std::vector<std::string> alphabet = {"a", "B", "c", " ", "ab", "bc", "\xC3\xA4"};
    std::mt19937 random(4242);
    auto pick = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s += alphabet[random() % alphabet.size()];
        return s;
    };
    // Counts the rounds in which the scanner reports a missing keyword; the last check needs at
    // least one.
    int missingSeen = 0;
    for (int list = 0; list < 60; ++list) {
        TextList keywords;
        for (int k = 2 + static_cast<int>(random() % 3); k > 0; --k)
            keywords.push_back(LowerAscii(pick(1 + random() % 3)));
        KeywordScanner scanner(kRelationAll, keywords);
        for (int round = 0; round < 40; ++round) {
            const std::string text = pick(random() % 60);
            // Between texts the scanner is reset and told the size of the coming text before it
            // receives it.
            scanner.reset(kRelationAll);
            scanner.expect(text.size());
            // The whole text goes in one call, and end follows only if the scanner is still
            // undecided after it.
            if (!scanner.decided() && scanner.text(text))
                scanner.end();
            const bool all = ReferenceMatch(text, kRelationAll, keywords);
            const bool any = ReferenceMatch(text, kRelationAny, keywords);
            ASSERT_EQ(scanner.result(), all) << "list " << list << " round " << round;
            ASSERT_EQ(scanner.allFound(), all);
            // Stopped at a missing keyword, it may not have looked for one that occurs, but
            // what it says it found is there.
            if (scanner.missingFound()) {
                ++missingSeen;
                ASSERT_TRUE(any || !scanner.anyFound()) << "list " << list << " round " << round;
            } else {
                // When no missing keyword stopped the scan, anyFound must equal the plain rule's
                // "any".
                ASSERT_EQ(scanner.anyFound(), any) << "list " << list << " round " << round;
            }
        }
    }
    EXPECT_GT(missingSeen, 0); // the search keyword by keyword was taken
}

// Long keywords over texts that repeat their start: the search gives up verifying candidates one
// by one and goes on linearly; the result must stay the plain rule's, wherever the switch falls.
TEST(MatchKeywords, LongKeywordsOverRepetitiveTextsFollowThePlainRule) {
    std::mt19937 random(777);
    for (int round = 0; round < 200; ++round) {
        // A period of one to three letters from "aAb" makes the texts highly repetitive, with
        // capitals that fold away.
        const std::size_t period = 1 + random() % 3;
        std::string unit;
        for (std::size_t i = 0; i < period; ++i)
            unit.push_back("aAb"[random() % 3]);
        std::string text;
        const std::size_t length = 200 + random() % 3000;
        while (text.size() < length)
            text += unit;
        // The keyword starts at offset 0 to 49 and is at least 65 bytes long; every text has 200
        // or more bytes, so the full length always fits.
        std::string keyword = LowerAscii(text.substr(random() % 50, 65 + random() % 100));
        if (random() % 2)
            keyword.back() = 'z'; // a near miss
        if (random() % 3 == 0)
            text.insert(random() % text.size(), keyword); // an occurrence among the repeats
        const TextList keywords{keyword};
        ASSERT_EQ(MatchKeywords(text, kRelationAll, keywords),
                  ReferenceMatch(text, kRelationAll, keywords))
            << "round " << round;
    }
}

TEST(KeywordScanner, ZeroRunsActAsTheirBytes) {
    // "b" + three zero bytes + "c", the zeros given as a run.
    struct Row {
        const char* name;
        TextList keywords;
        bool result;
    } rows[] = {
        {"NothingSpansTheRun", {"bc"}, false},      {"KeywordEndingInZeros", {"b\0"s}, true},
        {"KeywordStartingInZeros", {"\0c"s}, true}, {"AsLongAsTheRun", {"\0\0\0"s}, true},
        {"LongerThanTheRun", {"\0\0\0\0"s}, false}, {"WholeRunBetween", {"b\0\0\0c"s}, true},
    };
    // Each row gets a fresh scanner fed the bytes a b 0 0 0 c d, with the three zeros passed as a
    // run.
    for (const Row& row : rows) {
        KeywordScanner scanner(kRelationAll, row.keywords);
        scanner.text("ab");
        scanner.zeros(3);
        scanner.text("cd");
        scanner.end();
        EXPECT_EQ(scanner.result(), row.result) << row.name;
    }
}

TEST(MatchFileKeywords, SparseFileKeywordPastFourGiBFoundInBoundedMemory) {
    constexpr long long kGiB = 1LL << 30;
    TempTree tree;
    // A 5 GiB sparse file holding the keyword past 4 GiB, so any offset kept in 32 bits would miss
    // it.
    std::string path = tree.sparse("big", 5 * kGiB, 4 * kGiB + 12345, "xx Needle xx");
    // The two halves of the keyword on either side of a hole.
    std::string holey = tree.sparse("holey", 5 * kGiB, 4 * kGiB + (1 << 20), "edle xx");
    // Writes "xx ne" so that it ends exactly at 4 GiB, leaving a hole of zeros before "edle xx" at
    // 4 GiB + 1 MiB, so "needle" is cut apart while each half stays whole.
    std::fstream(holey, std::ios::binary | std::ios::in | std::ios::out).seekp(4 * kGiB - 5)
        << "xx ne";
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    CountingHooks hooks;
    EXPECT_TRUE(MatchFileKeywords(path, kRelationAll, {"needle"}, hooks));
    EXPECT_FALSE(MatchFileKeywords(path, kRelationAll, {"needle", "haystack"}, hooks));
    EXPECT_FALSE(MatchFileKeywords(holey, kRelationAny, {"needle"}, hooks));
    EXPECT_TRUE(MatchFileKeywords(holey, kRelationAll, {"xx ne", "edle xx"}, hooks));
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // Linux reports ru_maxrss in KiB, so this caps growth at 64 MiB, far below the 5 GiB files.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak memory grew in KiB";
}

// A fifo, a link to /dev/zero and a folder give no match with error 0; a dangling link and a
// missing path give no match with ENOENT.
TEST(MatchFileKeywords, FilesThatCannotBeReadMatchNoKeywordAndSayWhy) {
    TempTree tree;
    struct Row {
        const char* name;
        std::string path;
        int error; // what the test tells its caller
    } rows[] = {
        {"Fifo", tree.fifo("pipe"), 0},
        {"LinkToDevZero", tree.link("zero", "/dev/zero"), 0},
        {"Dangling", tree.link("dangling", tree.path("gone")), ENOENT},
        {"Missing", tree.path("missing"), ENOENT},
        {"Folder", tree.dir("sub"), 0},
    };
    for (const Row& row : rows) {
        CountingHooks hooks;
        // Starts at -1 so the test can see that the call wrote the error.
        int error = -1;
        EXPECT_FALSE(MatchFileKeywords(row.path, kRelationAny, {"a"}, hooks, &error)) << row.name;
        EXPECT_EQ(error, row.error) << row.name;
        // An empty keyword is found even in empty content, without reading.
        error = -1;
        // With only an empty keyword under "all", the result is true and the error 0 even for a
        // missing file, because no read is needed.
        EXPECT_TRUE(MatchFileKeywords(row.path, kRelationAll, {""}, hooks, &error)) << row.name;
        EXPECT_EQ(error, 0) << row.name;
    }
}

TEST(MatchFileKeywords, ReadingEndsOnceTheResultIsSettled) {
    TempTree tree;
    // Pieces as large as the sample the encoding is told by, so the first settles it.
    std::string path = tree.file("f", "first" + std::string(10 * kDetectionSample, '.') + "last");
    struct Row {
        const char* name;
        int relation;
        TextList keywords;
        bool result;
        int checks; // one between each two of the eleven pieces read
    } rows[] = {
        {"AnyFoundInFirstPiece", kRelationAny, {"first", "absent"}, true, 0},
        {"AllFoundInFirstPiece", kRelationAll, {"first", "fir"}, true, 0},
        {"AllNeedsTheLastPiece", kRelationAll, {"first", "last"}, true, 10},
        {"AnyMissingReadsAll", kRelationAny, {"absent"}, false, 10},
        {"CapitalKeywordCanNeverOccur", kRelationAll, {"Last", "first"}, false, 0},
        {"OnlyEmptyKeywordsNeedNoText", kRelationAll, {"", ""}, true, 0},
    };
    for (const Row& row : rows) {
        CountingHooks hooks;
        EXPECT_EQ(
            MatchFileKeywordsInPieces(path, row.relation, row.keywords, hooks, kDetectionSample),
            row.result)
            << row.name;
        // Zero checks means reading stopped after the first piece; ten means all eleven pieces
        // were read.
        EXPECT_EQ(hooks.checks, row.checks) << row.name;
    }
}

TEST(MatchFileKeywords, StopRequestGivesUp) {
    TempTree tree;
    // 10004 bytes in 1000-byte pieces, with "last" only in the final piece.
    std::string path = tree.file("f", std::string(10000, '.') + "last");
    CountingHooks hooks;
    hooks.stopAtCheck = 2;
    // The stop request at the second poll makes the result false even though "last" is present.
    EXPECT_FALSE(MatchFileKeywordsInPieces(path, kRelationAll, {"last"}, hooks, 1000));
    // Exactly two polls shows that reading ended as soon as the stop was asked for.
    EXPECT_EQ(hooks.checks, 2);
}

} // namespace
