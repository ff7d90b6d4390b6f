// SPDX-License-Identifier: GPL-3.0-or-later
// The content test on files in the encodings people keep text in besides UTF-8: a keyword typed in
// UTF-8 is found as whole characters of the file's own encoding, never across two of them, and
// only ASCII letters fold. The fixtures are written by the C library's iconv from the sentences
// below.

#include "engine/ContentPrefetch.h"
#include "engine/EncodingDetection.h"
#include "engine/FileCollection.h"
#include "engine/KeywordMatching.h"

#include "TempTree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iconv.h>
#include <set>
#include <tuple>

using namespace sorvane;
using namespace std::string_literals;

namespace {

// `utf8` in the iconv encoding `to`; the test fails when iconv cannot write it.
std::string Encode(const char* to, std::string_view utf8) {
    const iconv_t cd = iconv_open(to, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out(utf8.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    EXPECT_NE(done, static_cast<std::size_t>(-1)) << to << ": " << utf8;
    out.resize(out.size() - outLeft);
    return out;
}

// `bytes` read as the iconv encoding `from`, or "" when they are not valid in it.
std::string DecodeStrictly(const char* from, std::string_view bytes) {
    const iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok)
        return {};
    out.resize(out.size() - outLeft);
    return out;
}

// The UTF-8 characters of a text, one string each.
std::vector<std::string> Characters(std::string_view utf8) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        chars.emplace_back(utf8.substr(i, length));
        i += length;
    }
    return chars;
}

struct Fixture {
    const char* name;
    const char* iconv;     // how the file is written
    TextEncoding encoding; // what detection should name
    std::string body;      // UTF-8; does not hold the keyword
    std::string keyword;   // UTF-8, not ASCII
    bool multiByte;        // characters of more than one byte (or unit)
};

void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}

const Fixture kFixtures[] = {
    {"Gb18030", "GB18030", TextEncoding::Gb18030,
     "这是一个用于测试的中文文件。程序会在目录中比较文件名和内容，然后列出结果。", "查找", true},
    {"Big5", "BIG5", TextEncoding::Big5,
     "這是一個用於測試的中文檔案。程式會在目錄中比較檔案名稱和內容，然後列出結果。", "搜尋", true},
    {"ShiftJis", "SHIFT_JIS", TextEncoding::ShiftJis,
     "これはテスト用の日本語の文書です。このプログラムはディレクトリの中で名前と内容を調べます。",
     "検索", true},
    {"EucJp", "EUC-JP", TextEncoding::EucJp,
     "これはテスト用の日本語の文書です。このプログラムはディレクトリの中で名前と内容を調べます。",
     "検索", true},
    {"EucKr", "EUC-KR", TextEncoding::EucKr,
     "이것은 시험용 한국어 문서입니다. 이 프로그램은 디렉터리에서 이름과 내용을 찾습니다.", "검색",
     true},
    {"Windows1252", "CP1252", TextEncoding::Windows1252,
     "Voilà un fichier français pour l’essai. Le programme compare les noms et le contenu “des "
     "fichiers” à la fin.",
     "déjà", false},
    {"Latin1", "ISO-8859-1", TextEncoding::Latin1,
     "Grüße aus München: diese Datei enthält Wörter für den Test, die Straße ist schön.", "größe",
     false},
    {"Windows1251", "CP1251", TextEncoding::Windows1251,
     "Это русский файл для проверки. Программа сравнивает имена и содержимое файлов в каталоге.",
     "поиск", false},
    {"Koi8R", "KOI8-R", TextEncoding::Koi8R,
     "Это русский файл для проверки. Программа сравнивает имена и содержимое файлов в каталоге.",
     "поиск", false},
    {"Utf16LeWithoutMark", "UTF-16LE", TextEncoding::Utf16Le,
     "所有文件 all files: 这是一个用于测试的中文文件。", "查找", true},
    {"Utf16BeWithoutMark", "UTF-16BE", TextEncoding::Utf16Be,
     "所有文件 all files: 这是一个用于测试的中文文件。", "查找", true},
};

enum class Place { Start, Middle, End, BesideLineBreaks };

std::string Planted(const Fixture& f, Place place) {
    const std::vector<std::string> chars = Characters(f.body);
    std::string first, second;
    for (std::size_t i = 0; i < chars.size(); ++i)
        (i < chars.size() / 2 ? first : second) += chars[i];
    switch (place) {
    case Place::Start:
        return f.keyword + f.body;
    case Place::Middle:
        return first + f.keyword + second;
    case Place::End:
        return f.body + f.keyword;
    case Place::BesideLineBreaks:
        return first + "\r\n" + f.keyword + "\n" + second;
    }
    return {};
}

const char* PlaceName(Place place) {
    switch (place) {
    case Place::Start:
        return "Start";
    case Place::Middle:
        return "Middle";
    case Place::End:
        return "End";
    case Place::BesideLineBreaks:
        return "BesideLineBreaks";
    }
    return "";
}

constexpr std::size_t kPieceSizes[] = {1, 2, 7, 4096};

// The same verdict in memory, fed to a scanner piece by piece, and read from a file.
void ExpectEverywhere(const std::string& text, const TextList& keywords, bool found,
                      std::size_t pieceSize, const std::string& what) {
    EXPECT_EQ(MatchKeywords(text, kRelationAll, keywords), found) << what << " in memory";
    KeywordScanner scanner(kRelationAll, keywords);
    bool more = !scanner.decided();
    for (std::size_t at = 0; at < text.size() && more; at += pieceSize)
        more = scanner.text(std::string_view(text).substr(at, pieceSize));
    if (more)
        scanner.end();
    EXPECT_EQ(scanner.result(), found) << what << " in pieces of " << pieceSize;
    TempTree tree;
    NoHooks hooks;
    EXPECT_EQ(
        MatchFileKeywordsInPieces(tree.file("f", text), kRelationAll, keywords, hooks, pieceSize),
        found)
        << what << " from a file in pieces of " << pieceSize;
}

class PlantedKeywordTest : public testing::TestWithParam<std::tuple<Fixture, Place, std::size_t>> {
};

TEST_P(PlantedKeywordTest, IsFound) {
    const auto& [f, place, pieceSize] = GetParam();
    const std::string bytes = Encode(f.iconv, Planted(f, place));
    // windows-1252 and ISO-8859-1 read text without the bytes 80-9F alike.
    const TextEncoding detected = DetectEncoding(bytes, true).encoding;
    if (f.encoding == TextEncoding::Latin1 && detected == TextEncoding::Windows1252)
        SUCCEED();
    else
        EXPECT_EQ(detected, f.encoding) << EncodingName(detected);
    ExpectEverywhere(bytes, {f.keyword}, true, pieceSize, f.name);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlantedKeywordTest,
                         testing::Combine(testing::ValuesIn(kFixtures),
                                          testing::Values(Place::Start, Place::Middle, Place::End,
                                                          Place::BesideLineBreaks),
                                          testing::ValuesIn(kPieceSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    PlaceName(std::get<1>(info.param)) + "_piece" +
                                    std::to_string(std::get<2>(info.param));
                         });

// For each multi-byte encoding: the first character whose bytes stand in the file across the
// border of two of its characters (the end of one and the start of the next) is not found.
class SplitCharacterTest : public testing::TestWithParam<Fixture> {};

TEST_P(SplitCharacterTest, IsNotFound) {
    const Fixture& f = GetParam();
    if (!f.multiByte)
        GTEST_SKIP() << "one byte a character";
    const std::string text = f.body + f.keyword;
    const std::vector<std::string> chars = Characters(text);
    const std::set<std::string> present(chars.begin(), chars.end());
    std::string bytes;
    std::vector<std::size_t> starts;
    for (const std::string& c : chars) {
        starts.push_back(bytes.size());
        bytes += Encode(f.iconv, c);
    }
    std::string split;
    for (std::size_t at = 1; at + 2 <= bytes.size() && split.empty(); ++at) {
        if (std::binary_search(starts.begin(), starts.end(), at))
            continue;
        const std::string c = DecodeStrictly(f.iconv, std::string_view(bytes).substr(at, 2));
        if (Characters(c).size() == 1 && static_cast<unsigned char>(c[0]) >= 0x80 &&
            !present.count(c))
            split = c;
    }
    ASSERT_FALSE(split.empty()) << "no character stands across a border in " << f.name;
    for (std::size_t pieceSize : kPieceSizes)
        ExpectEverywhere(bytes, {split}, false, pieceSize, std::string(f.name) + " " + split);
    // The planted keyword itself is found in the same file.
    ExpectEverywhere(bytes, {f.keyword}, true, 4096, f.name);
}

INSTANTIATE_TEST_SUITE_P(Rows, SplitCharacterTest, testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// Traps met in real text: bytes that mean one thing in the file's encoding and another on their
// own, or in the encoding of a neighbouring language.
struct TrapCase {
    const char* name;
    std::string text; // the file's bytes
    TextList keywords;
    bool found;
};

void PrintTo(const TrapCase& c, std::ostream* os) {
    *os << c.name;
}

// A Chinese keyword read from EUC-JP bytes as if they were GB18030: the text of a Japanese file
// in the other table (JIS and GB2312 share the kana rows, so the detection cannot go by them).
std::string EucJpReadAsGb18030(const std::string& utf8) {
    const std::string bytes = Encode("EUC-JP", utf8);
    return DecodeStrictly("GB18030", bytes);
}

const std::string kJapanese = "カタカナの文書です。日本語のテキストを検索します。";

const TrapCase kTraps[] = {
    // Big5 "一" is A4 40, a raw "@".
    {"Big5OneIsNoAt", Encode("BIG5", "一個檔案，一本書，一張紙。"), {"@"}, false},
    {"Big5OneIsFound", Encode("BIG5", "一個檔案，一本書，一張紙。"), {"一本"}, true},
    // Big5 "許" is B3 5C, a raw "\": "允許Windows" holds the bytes of "\Windows".
    {"Big5BackslashInXu", Encode("BIG5", "系統允許Windows程式執行。"), {"\\windows"}, false},
    {"Big5WordAfterXu", Encode("BIG5", "系統允許Windows程式執行。"), {"windows"}, true},
    // Big5 "被" is B3 51 ("Q") and "通" B3 71 ("q"): folding the second byte makes one the other.
    {"Big5SecondByteNotFolded", Encode("BIG5", "這個方法被用在檔案上。"), {"通用"}, false},
    {"Big5SecondByteAsTyped", Encode("BIG5", "這個方法被用在檔案上。"), {"被用"}, true},
    // Shift_JIS "ア" is 83 41: its second byte is an "A".
    {"ShiftJisSecondByteIsNoLetter",
     Encode("SHIFT_JIS", "アイウエオのファイルです。"),
     {"a"},
     false},
    // Shift_JIS "表" is 95 5C: its second byte is the byte of "\" (or of the yen sign).
    {"ShiftJisSecondByteIsNoBackslash", Encode("SHIFT_JIS", "表示する文書です。"), {"\\"}, false},
    // A lone 5C is "\" in Windows' table, the yen sign in JIS': the backslash is accepted.
    {"ShiftJisBackslash",
     Encode("SHIFT_JIS", "フォルダは C:") + "\\" + Encode("SHIFT_JIS", "temp です。"),
     {"c:\\temp"},
     true},
    // In UTF-16 without a mark the low byte of "所" (U+6240) is "@".
    {"Utf16LowByteIsNoAt", Encode("UTF-16LE", "所有文件 all files: 所以"), {"@"}, false},
    {"Utf16AsciiCaseless", Encode("UTF-16LE", "所有文件 ALL FILES: 所以"), {"all files"}, true},
    {"Utf16BeAsciiCaseless", Encode("UTF-16BE", "所有文件 ALL FILES: 所以"), {"all files"}, true},
    // GB2312 and JIS X 0208 put kana at the same codes: a Japanese file is not read as Chinese.
    {"EucJpKanaFound", Encode("EUC-JP", kJapanese), {"カタカナ"}, true},
    {"EucJpNotReadAsGb18030", Encode("EUC-JP", kJapanese), {EucJpReadAsGb18030("日本語")}, false},
    // Only ASCII letters fold.
    {"Latin1AsciiCaseless", Encode("ISO-8859-1", "Mon RÉSUMÉ est prêt."), {"rÉsumÉ"}, true},
    {"Latin1OtherLettersAsTyped", Encode("ISO-8859-1", "Mon RÉSUMÉ est prêt."), {"résumé"}, false},
    {"CyrillicAsTyped", Encode("CP1251", "Это ФАЙЛ для проверки, а не каталог."), {"файл"}, false},
    // Short texts valid in two encodings are found in the one they were written in.
    {"ShortBig5", Encode("BIG5", "中文字"), {"中文"}, true},
    {"ShortBig5NotAsGb18030",
     Encode("BIG5", "中文字"),
     {DecodeStrictly("GB18030", Encode("BIG5", "中文"))},
     false},
    {"ShortEucKr", Encode("EUC-KR", "한국어 문서"), {"한국어"}, true},
    {"ShortGb18030", Encode("GB18030", "中文文件"), {"中文"}, true},
    // UTF-8 is only UTF-8: 涓 is E4 B8 in GB18030, the first bytes of UTF-8 "中".
    {"ValidUtf8IsOnlyUtf8", "这是中文", {"涓"}, false},
    // A binary file is searched byte for byte, whatever stands before the keyword.
    {"BinarySearchedAsBytes",
     "\x7F"
     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\xA4@x"s,
     {"@x"},
     true},
    // A keyword that is no UTF-8 text is searched as its bytes.
    {"ByteKeywordInLegacyText", Encode("BIG5", "一個檔案"), {"\xA4@"}, true},
};

class TrapTest : public testing::TestWithParam<std::tuple<TrapCase, std::size_t>> {};

TEST_P(TrapTest, GivesTheFilesOwnReading) {
    const auto& [c, pieceSize] = GetParam();
    ExpectEverywhere(c.text, c.keywords, c.found, pieceSize, c.name);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrapTest,
                         testing::Combine(testing::ValuesIn(kTraps),
                                          testing::ValuesIn(kPieceSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_piece" +
                                    std::to_string(std::get<1>(info.param));
                         });

// One scanner serves file after file: whatever texts it saw before its reset (held for a
// verdict, decoded, given up early), each case gives its own result.
TEST(EncodingScanner, ResetLeavesNothingOfTheTextsBefore) {
    for (const TrapCase& c : kTraps) {
        KeywordScanner scanner(kRelationAll, c.keywords);
        for (const TrapCase& before : kTraps) {
            for (int relation : {kRelationAll, kRelationAny}) {
                scanner.reset(relation);
                for (std::size_t at = 0; at < before.text.size() && !scanner.decided(); at += 3)
                    scanner.text(std::string_view(before.text).substr(at, 3));
            }
            scanner.reset(kRelationAll);
            bool more = true;
            for (std::size_t at = 0; at < c.text.size() && more; at += 3)
                more = scanner.text(std::string_view(c.text).substr(at, 3));
            if (more)
                scanner.end();
            EXPECT_EQ(scanner.result(), c.found) << c.name << " after " << before.name;
        }
    }
}

TEST(EncodingScanner, WholeTextIsSettledAtOnceAPieceWaitsForTheRest) {
    const std::string big5 = Encode("BIG5", "系統允許Windows");
    // Known to be the whole text: judged at once, and no more text is needed.
    KeywordScanner whole(kRelationAny, {"windows"});
    whole.expect(big5.size());
    EXPECT_FALSE(whole.text(big5));
    EXPECT_TRUE(whole.result());
    // The start of a longer text: held until the sample is complete or the text ends.
    KeywordScanner start(kRelationAny, {"windows"});
    EXPECT_TRUE(start.text(big5));
    EXPECT_FALSE(start.decided());
    EXPECT_FALSE(start.result());
    start.end();
    EXPECT_TRUE(start.result());
    // A keyword in the second byte of a character is not found, whole or in pieces.
    KeywordScanner trap(kRelationAny, {"\\windows"});
    trap.expect(big5.size());
    EXPECT_TRUE(trap.text(big5));
    trap.end();
    EXPECT_FALSE(trap.result());
}

// A log that turns Chinese after a long start of plain ASCII: the first other bytes tell its
// encoding.
TEST(EncodingScanner, TextTurningLegacyAfterAnAsciiStart) {
    std::string ascii;
    while (ascii.size() < kDetectionSample + 5000)
        ascii += "2026-12-13 12:00:00 service started, all good\n";
    const std::string gbk = ascii + Encode("GB18030", "错误：无法打开中文文件。\n");
    const std::string utf8 = ascii + "错误 \xFF 中文\n"; // one damaged byte, still UTF-8
    for (std::size_t pieceSize : {std::size_t{7}, std::size_t{4096}, kTextPieceSize}) {
        ExpectEverywhere(gbk, {"中文文件"}, true, pieceSize, "late GB18030");
        ExpectEverywhere(utf8, {"中文"}, true, pieceSize, "late damaged UTF-8");
    }
}

// One search over a folder: the same text stored in every encoding is found in each, by a
// single search and by the read-ahead threads alike.
TEST(EncodingTree, OneKeywordFindsEveryEncodingOfTheText) {
    TempTree tree;
    const std::string sentence = "说明：这是中文文本，用于查找。\n";
    tree.file("utf8.txt", sentence);
    tree.file("gbk.txt", Encode("GB18030", sentence));
    tree.file("big5.txt", Encode("BIG5", "說明：這是中文文本，用於查找。\n"));
    tree.file("utf16le.txt", Encode("UTF-16LE", "note " + sentence));
    tree.file("utf16be-mark.txt", "\xFE\xFF" + Encode("UTF-16BE", sentence));
    tree.file("sjis.txt", Encode("SHIFT_JIS", "これは中文ではない日本語の文です。\n"));
    tree.file("plain.txt", "nothing Chinese here\n");
    NoHooks hooks;
    FileList files;
    CollectFiles(tree.root(), "*.txt", 0, files, hooks);
    ASSERT_EQ(files.size(), 7u);
    for (unsigned threads : {1u, 2u}) {
        PrefetchOptions options;
        options.threads = threads;
        const TextList keywords{"中文文本"};
        ContentPrefetch prefetch(files, keywords, options);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const bool single = MatchFileKeywords(files.fullPath(i), kRelationAll, keywords, hooks);
            const bool ahead = prefetch.test(i, kRelationAll, hooks) == FileVerdict::Passes;
            EXPECT_EQ(ahead, single) << files.fullPath(i);
            if (single)
                names.push_back(files.fullPath(i).substr(tree.root().size() + 1));
        }
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected = {"big5.txt", "gbk.txt", "utf16be-mark.txt",
                                                   "utf16le.txt", "utf8.txt"};
        EXPECT_EQ(names, expected) << threads << " threads";
    }
}

} // namespace
