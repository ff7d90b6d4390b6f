// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MatchingLines.h"
#include "engine/Gb18030.h"
#include "engine/TextEncoding.h"

#include "TempTree.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace sorvane;
using namespace std::string_literals;

namespace {

// Each case runs at every piece size and must list the same lines. One-byte pieces split every
// multi-byte character and every "\r\n". Sizes 2 and 7 cut at uneven places, and 4096 holds each
// case's content whole.
const std::size_t kPieceSizes[] = {1, 2, 7, 4096};

// One matching line as a test writes it: number, UTF-8 text, hits as (start, length, keyword).
struct Shown {
    std::uint64_t number;
    std::string text;
    // Start and length count UTF-16 units of the decoded line, and the third value is the
    // keyword's index. For example, 关键 in "中文关键字" is {2, 2, 0}.
    std::vector<std::array<int, 3>> hits;
    bool operator==(const Shown&) const = default;
};

// gtest prints a Shown this way when an EXPECT_EQ on lines fails, with the text escaped by
// PrintToString.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.number << ":" << testing::PrintToString(s.text) << " hits";
    for (const auto& h : s.hits)
        *os << " (" << h[0] << "," << h[1] << "," << h[2] << ")";
}

class Collect final : public MatchingLineSink {
public:
    explicit Collect(std::size_t stopAfter = SIZE_MAX) : stopAfter_(stopAfter) {}
    bool line(MatchingLine& line) override {
        Shown shown{line.number, Utf8Of(line.text), {}};
        for (const Highlight& h : line.hits) {
            EXPECT_EQ(h.line, 0);
            shown.hits.push_back({h.start, h.length, h.keyword});
        }
        lines.push_back(std::move(shown));
        continued.push_back(line.continued);
        texts.push_back(line.text);
        return lines.size() < stopAfter_;
    }
    std::vector<Shown> lines;
    std::vector<bool> continued;
    std::vector<std::u16string> texts;

private:
    std::size_t stopAfter_;
};

// Builds UTF-16 file bytes: the byte-order mark, then each unit in the chosen order. For example,
// 0x4E2D (中) becomes 2D 4E little-endian and 4E 2D big-endian.
std::string Utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The test fails through EXPECT_TRUE if the encoding cannot take the text, and whatever out holds
// is still returned.
std::string Encoded(TextEncoding encoding, std::string_view utf8) {
    std::string out;
    EXPECT_TRUE(EncodeFromUtf8(encoding, utf8, out));
    return out;
}

std::string Gbk(std::string_view utf8) {
    return Encoded(TextEncoding::Gb18030, utf8);
}

// content is the file's bytes, lines the expected matching lines, and decoding the decoding the
// search must report, Utf8 unless a case says otherwise.
struct LinesCase {
    const char* name;
    std::string content;
    std::vector<std::string> keywords;
    std::vector<Shown> lines;
    TextDecoding decoding = TextDecoding::Utf8;
};

void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

const LinesCase kCases[] = {
    {"KeywordsOnLinesTwoAndFour",
     "alpha\nkey one\ngamma\nKEY and beta\n",
     {"key", "beta"},
     {{2, "key one", {{0, 3, 0}}}, {4, "KEY and beta", {{0, 3, 0}, {8, 4, 1}}}}},
    {"EveryLineEnd",
     "a\r\nkey\n\rkey\rx\r\r\nkey",
     {"key"},
     {{2, "key", {{0, 3, 0}}}, {3, "key", {{0, 3, 0}}}, {6, "key", {{0, 3, 0}}}}},
    {"RepeatsDoNotOverlap", "aaaaa\n", {"aa"}, {{1, "aaaaa", {{0, 2, 0}, {2, 2, 0}}}}},
    {"TheViewersRuleAtABorder", "abc\n", {"ab", "bc"}, {{1, "abc", {{0, 2, 0}}}}},
    {"InsideAnEarlierOccurrence",
     "xabcd\n",
     {"abcd", "bc"},
     {{1, "xabcd", {{1, 4, 0}, {2, 2, 1}}}}},
    {"ChineseInUtf8", "第一行\n中文关键字\n", {"关键"}, {{2, "中文关键字", {{2, 2, 0}}}}},
    {"GbkFile",
     Gbk("第一行\n中文关键字 KEY\n"),
     {"关键", "key"},
     {{2, "中文关键字 KEY", {{2, 2, 0}, {6, 3, 1}}}},
     TextDecoding::Gb18030},
    // Other encodings are decoded as the viewer decodes them; the second bytes of Big5 "許" (5C)
    // and Shift_JIS "ソ" (83 5C) are no backslash.
    {"Big5File",
     Encoded(TextEncoding::Big5, "第一行說明文字\n允許Windows 使用者登入系統\n"),
     {"使用者", "windows"},
     {{2, "允許Windows 使用者登入系統", {{10, 3, 0}, {2, 7, 1}}}}},
    {"ShiftJisFile",
     Encoded(TextEncoding::ShiftJis, "これは日本語の説明です。\nソフトウェアのファイルを開く\n"),
     {"ファイル"},
     {{2, "ソフトウェアのファイルを開く", {{7, 4, 0}}}}},
    {"EucKrFile",
     Encoded(TextEncoding::EucKr, "첫 번째 줄입니다\n설정 파일의 형식\n"),
     {"파일"},
     {{2, "설정 파일의 형식", {{3, 2, 0}}}}},
    {"Windows1251File",
     Encoded(TextEncoding::Windows1251, "Первая строка текста\nФормат файла настройки\n"),
     {"файла"},
     {{2, "Формат файла настройки", {{7, 5, 0}}}}},
    {"StrayHighBytesAreWesternText",
     "\x80\xFF\x80 key\nx\n",
     {"key"},
     {{1, "€ÿ€ key", {{4, 3, 0}}}}},
    // UTF-8 with a byte no encoding explains: the byte shows as a replacement.
    {"InvalidBytesShowAsReplacement",
     "第一行 key\n\xFF\n中文\n",
     {"key"},
     {{1, "第一行 key", {{4, 3, 0}}}},
     TextDecoding::Utf8Lossy},
    {"Utf16LittleEndian",
     Utf16(u"one\r\n\u4E2D key\r\n", false),
     {"key"},
     {{2, "中 key", {{2, 3, 0}}}}},
    {"Utf16BigEndian", Utf16(u"x\nKey", true), {"key"}, {{2, "Key", {{0, 3, 0}}}}},
    {"ZeroBytesStayInTheLine", "a\0key\n"s, {"key"}, {{1, "a\0key"s, {{2, 3, 0}}}}},
    {"EmptyKeywordNeverFound", "key\n", {"", "zz"}, {}},
    {"EmptyFile", "", {"key"}, {}},
};

class MatchingLinesTest : public testing::TestWithParam<std::tuple<LinesCase, std::size_t>> {};

// With no limit set, matched must equal the number of lines handed over, and the read must end
// normally.
TEST_P(MatchingLinesTest, ListsTheLinesThatHoldAKeyword) {
    const auto& [c, pieceSize] = GetParam();
    TempTree tree;
    const std::string path = tree.file("f.txt", c.content);
    Collect sink;
    NoHooks hooks;
    MatchingLinesOptions options;
    options.pieceSize = pieceSize;
    const MatchingLinesResult result =
        FindMatchingLines(path, KeywordUnits(c.keywords), sink, hooks, options);
    EXPECT_EQ(result.outcome, MatchingLinesResult::Ended);
    EXPECT_EQ(sink.lines, c.lines);
    EXPECT_EQ(result.matched, c.lines.size());
    EXPECT_EQ(result.decoding, c.decoding);
}

// Test names join the case and piece size, for example "GbkFile_7".
INSTANTIATE_TEST_SUITE_P(Cases, MatchingLinesTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::ValuesIn(kPieceSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A file of 5,000 matching lines: the first thousand are handed over, every one is counted.
TEST(MatchingLinesLimitTest, HandsOverTheLimitAndCountsTheRest) {
    TempTree tree;
    std::string text;
    // Odd lines hold "other" and even lines "key N", so 5,000 of the 10,000 lines match.
    for (int i = 1; i <= 10000; ++i)
        text += i % 2 == 0 ? "key " + std::to_string(i) + "\n" : "other\n";
    const std::string path = tree.file("many.txt", text);
    // A 7-byte piece splits most lines across pieces, and kTextPieceSize reads them in larger
    // pieces; both must give the same result.
    for (std::size_t pieceSize : {std::size_t{7}, kTextPieceSize}) {
        Collect sink;
        NoHooks hooks;
        MatchingLinesOptions options;
        options.limit = 1000;
        options.pieceSize = pieceSize;
        const MatchingLinesResult result =
            FindMatchingLines(path, KeywordUnits({"key"}), sink, hooks, options);
        // The count keeps going after the limit, so the whole file is read.
        EXPECT_EQ(result.matched, 5000u);
        ASSERT_EQ(sink.lines.size(), 1000u);
        EXPECT_EQ(sink.lines.back().number, 2000u);
        EXPECT_EQ(sink.lines.back().text, "key 2000");
    }
}

// Collect(2) returns false on its second line, so the third "key" is never handed over and the
// outcome is Enough rather than Ended.
TEST(MatchingLinesLimitTest, ASinkThatWantsNoMoreEndsTheRead) {
    TempTree tree;
    const std::string path = tree.file("f.txt", "key\nkey\nkey\n");
    Collect sink(2);
    NoHooks hooks;
    const MatchingLinesResult result = FindMatchingLines(path, KeywordUnits({"key"}), sink, hooks);
    EXPECT_EQ(result.outcome, MatchingLinesResult::Enough);
    EXPECT_EQ(sink.lines.size(), 2u);
}

// A line longer than the held part is taken in parts, each with the line's number; a hole of
// zero bytes in the middle of it costs no memory.
TEST(MatchingLinesLongLineTest, TakesALongLineInParts) {
    TempTree tree;
    const std::string tail = "end key\nlast key";
    const long long tailAt = (48 << 20) + 3;
    const std::string path = tree.sparse("sparse.txt", tailAt + static_cast<long long>(tail.size()),
                                         0, "first\nkey at the start"s + std::string(20, 'x'));
    {
        // Opening with both in and out keeps the file's size and hole; writing at tailAt puts "end
        // key\nlast key" at the file's end. The block closes the stream before the search reads
        // the file.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(tailAt);
        out << tail;
    }
    Collect sink;
    NoHooks hooks;
    MatchingLinesOptions options;
    options.maxLineBytes = 1 << 20;
    const MatchingLinesResult result =
        FindMatchingLines(path, KeywordUnits({"key"}), sink, hooks, options);
    EXPECT_EQ(result.outcome, MatchingLinesResult::Ended);
    ASSERT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[0].number, 2u);
    EXPECT_FALSE(sink.continued[0]);
    // Every byte of the first part is ASCII or zero, one unit each, so the part is exactly 1 MiB
    // of units.
    EXPECT_EQ(sink.texts[0].size(), 1u << 20);
    EXPECT_EQ(sink.lines[1].number, 2u);
    EXPECT_TRUE(sink.continued[1]);
    // Line 2 runs from byte 6 to the end of "end key": its last part is what is left of 48 parts.
    EXPECT_EQ(sink.texts[1], u" key");
    EXPECT_EQ(sink.lines[1].hits, (std::vector<std::array<int, 3>>{{1, 3, 0}}));
    EXPECT_EQ(sink.lines[2], (Shown{3, "last key", {{5, 3, 0}}}));
}

TEST(MatchingLinesLongLineTest, APartEndsBeforeACharacterItWouldCut) {
    TempTree tree;
    // Parts of 8 bytes: "ab" + two three-byte characters would end inside the third.
    const std::string path = tree.file("f.txt", "ab中文关键\n");
    Collect sink;
    NoHooks hooks;
    MatchingLinesOptions options;
    // "ab" plus 中文 is 8 bytes, and 关 spans bytes 8 to 10, so a 10-byte cut would split it and the
    // part stops at 8. The first part holds no keyword and is not handed over. The second part,
    // "关键", holds the hit at 0 and is marked continued.
    options.maxLineBytes = 10;
    FindMatchingLines(path, KeywordUnits({"关键"}), sink, hooks, options);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0], (Shown{1, "关键", {{0, 2, 0}}}));
    EXPECT_TRUE(sink.continued[0]);
}

struct StopAtOnce final : SearchHooks {
    bool stopRequested() const override { return true; }
};

TEST(MatchingLinesFileTest, ChangedVanishedAndStopped) {
    TempTree tree;
    const std::string path = tree.file("f.txt", std::string(100, 'a') + "\nkey\n");
    NoHooks hooks;
    const std::vector<std::u16string> keys = KeywordUnits({"key"});

    // Written an hour after the search began.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    MatchingLinesOptions options;
    // unchangedSince is in nanoseconds. The file's time is newer than the mark, so the outcome is
    // Changed and no line is handed over.
    options.unchangedSince = static_cast<std::int64_t>(::time(nullptr)) * 1000000000;
    Collect changed;
    EXPECT_EQ(FindMatchingLines(path, keys, changed, hooks, options).outcome,
              MatchingLinesResult::Changed);
    EXPECT_TRUE(changed.lines.empty());
    // Moving the mark two hours on puts it an hour past the file's time, so the same file now
    // reads to the end.
    options.unchangedSince += std::int64_t{7200} * 1000000000;
    Collect unchanged;
    EXPECT_EQ(FindMatchingLines(path, keys, unchanged, hooks, options).outcome,
              MatchingLinesResult::Ended);
    EXPECT_EQ(unchanged.lines.size(), 1u);

    Collect vanished;
    const MatchingLinesResult gone =
        FindMatchingLines(tree.path("gone.txt"), keys, vanished, hooks, options);
    EXPECT_EQ(gone.outcome, MatchingLinesResult::Failed);
    // A missing file fails with its errno rather than reading as empty.
    EXPECT_EQ(gone.error, ENOENT);

    Collect stopped;
    StopAtOnce stop;
    options.unchangedSince = 0;
    options.pieceSize = 16;
    EXPECT_EQ(FindMatchingLines(path, keys, stopped, stop, options).outcome,
              MatchingLinesResult::Stopped);
    EXPECT_TRUE(stopped.lines.empty());
}

// WaitingWriter blocks until someone opens the pipe to read. It is still waiting afterwards, so
// the search never opened the FIFO, yet it reports Ended with no lines.
TEST(MatchingLinesFileTest, AFifoHasNoLinesAndIsNeverOpened) {
    TempTree tree;
    const std::string fifo = tree.fifo("pipe");
    WaitingWriter writer(fifo, "key\n");
    ASSERT_TRUE(writer.WaitUntilWaiting());
    Collect sink;
    NoHooks hooks;
    const MatchingLinesResult result = FindMatchingLines(fifo, KeywordUnits({"key"}), sink, hooks);
    EXPECT_EQ(result.outcome, MatchingLinesResult::Ended);
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_TRUE(writer.StillWaiting());
}

} // namespace
