// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Gb18030.h"

#include <gtest/gtest.h>
#include <random>
#include <tuple>

using namespace sorvane;
using namespace std::string_literals;

namespace {

// Piece size 1 splits every multi-byte sequence, 2 and 7 cut at varied points, and 4096 feeds the
// short rows whole.
const std::size_t kPieceSizes[] = {1, 2, 7, 4096};

// GB18030 bytes of the characters the cases use.
const std::string kGbZhong = "\xD6\xD0";         // 中
const std::string kGbWen = "\xCE\xC4";           // 文
const std::string kGbXing = "\xD0\xCE";          // 形, the end of 中 and the start of 文
const std::string kGbShang = "\x81\x41";         // 丄, its second byte is "A"
const std::string kGbOtherShang = "\x81\x61";    // 乤, the same first byte, then "a"
const std::string kGbSmile = "\x94\x39\xFC\x36"; // U+1F600, four bytes

// ---- decoding ------------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string text;
    // Whether any replacement character was written.
    bool replaced;
};

// gtest prints the row's name instead of its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

const DecodeCase kDecodeCases[] = {
    {"Chinese", kGbZhong + kGbWen, u"中文", false},
    {"AsciiAndZeroBytes", "a\0b"s, u"a\0b"s, false},
    {"FourByteCharacterBecomesAPair", kGbSmile, u"\U0001F600", false},
    {"ByteEightyIsNoCharacter", "a\x80" + kGbZhong, u"a\uFFFD中", true},
    {"ByteFFIsNoCharacter",
     "\xFF"
     "b",
     u"\uFFFDb", true},
    {"LeadWithoutSecondByteAtTheEnd", kGbZhong + "\xD6", u"中\uFFFD", true},
    {"LeadBeforeABlankIsReplacedAloneThenDecodingGoesOn", "\xD6 " + kGbWen, u"\uFFFD 文", true},
    {"Empty", "", u"", false},
};

class Gb18030DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Gb18030DecodeTest, DecodesToUtf16) {
    const DecodeCase& c = GetParam();
    // Each byte gives at most one UTF-16 unit (the four-byte character gives two), so bytes.size()
    // is enough room. '#' makes stray writes show.
    std::u16string out(c.bytes.size(), u'#');
    // Starts at the opposite of the expected flag, so the check proves DecodeGb18030 wrote it.
    bool replaced = !c.replaced;
    // The return value is the number of units written.
    out.resize(DecodeGb18030(c.bytes, out.data(), &replaced));
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(replaced, c.replaced);
    // The validity check agrees exactly with whether decoding replaced anything.
    EXPECT_EQ(IsValidGb18030(c.bytes), !c.replaced);
}

INSTANTIATE_TEST_SUITE_P(Cases, Gb18030DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long text valid but for its very end: validity is checked piece by piece, and the verdict
// still sees the last byte.
TEST(Gb18030DecodeTest, ValidityOfALongTextSeesItsLastByte) {
    std::string text;
    // 40000 repeats of four bytes give 160000 bytes, far more than one piece.
    for (int i = 0; i < 40000; ++i)
        text += kGbZhong + "ab";
    EXPECT_TRUE(IsValidGb18030(text));
    EXPECT_FALSE(IsValidGb18030(text + "\x80"));
    // A lone first byte of a two-byte character at the very end.
    EXPECT_FALSE(IsValidGb18030(text + kGbZhong.substr(0, 1)));
}

// ---- UTF-8 decoding with a replacement for each invalid byte -------------------------------

struct Utf8DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string text;
};

// Each invalid byte gets its own replacement, so a cut three-byte sequence of two bytes gives two.
const Utf8DecodeCase kUtf8DecodeCases[] = {
    {"Ascii", "plain text", u"plain text"},
    {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
    {"FourBytesArePairs", "\xF0\x9F\x98\x80!", u"\U0001F600!"},
    {"Latin1ByteBetweenAsciiLetters", "r\xE9sum\xE9", u"r\uFFFDsum\uFFFD"},
    {"CutSequenceEachByteReplaced", "a\xE4\xB8", u"a\uFFFD\uFFFD"},
    {"CutSequenceBeforeAscii", "\xE4\xB8z", u"\uFFFD\uFFFDz"},
    {"OverlongForm", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"Surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"PastTheLastCharacter", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"ZeroByteKept", "a\0b"s, u"a\0b"s},
};

class Utf8DecodeTest : public testing::TestWithParam<Utf8DecodeCase> {};

TEST_P(Utf8DecodeTest, ReplacesEachInvalidByte) {
    const Utf8DecodeCase& c = GetParam();
    // Same room rule as for GB18030: at most one unit per byte.
    std::u16string out(c.bytes.size(), u'#');
    out.resize(DecodeUtf8(c.bytes, out.data()));
    EXPECT_EQ(out, c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8DecodeTest, testing::ValuesIn(kUtf8DecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- UTF-8 validity ------------------------------------------------------------------------

struct ValidityCase {
    const char* name;
    std::string bytes;
    bool valid;
};

void PrintTo(const ValidityCase& c, std::ostream* os) {
    *os << c.name;
}

const ValidityCase kValidityCases[] = {
    {"Ascii", "plain text, long enough for the wide loop\n", true},
    {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87 text", true},
    {"ZeroBytes", "a\0\0b"s, true},
    {"FourBytes", "x\xF0\x9F\x98\x80y", true},
    {"HighestCharacter", "\xF4\x8F\xBF\xBF", true},
    {"Empty", "", true},
    {"GbkText", kGbZhong + kGbWen, false},
    {"LoneContinuation", "abc\x80", false},
    {"OverlongTwoBytes", "\xC0\xAF", false},
    {"OverlongThreeBytes", "\xE0\x80\xAF", false},
    {"Surrogate", "\xED\xA0\x80", false},
    {"BeyondHighestCharacter", "\xF4\x90\x80\x80", false},
    {"ByteFF", "\xFF", false},
    {"CutShortAtTheEnd", "ok\xE4\xB8", false},
    {"CutShortByABlank", "\xE4\xB8 \xAD", false},
    {"InvalidLongAfterAValidStart", std::string(5000, 'a') + "\xE4\xB8\xAD" + "\xD6", false},
};

// Every validity row is run with every piece size.
class Utf8ValidityTest : public testing::TestWithParam<std::tuple<ValidityCase, std::size_t>> {};

TEST_P(Utf8ValidityTest, SameVerdictWhateverThePieces) {
    const auto& [c, pieceSize] = GetParam();
    Utf8Validity validity;
    for (std::size_t at = 0; at < c.bytes.size(); at += pieceSize)
        validity.feed(std::string_view(c.bytes).substr(at, pieceSize));
    EXPECT_EQ(validity.valid(), c.valid);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ValidityTest,
                         testing::Combine(testing::ValuesIn(kValidityCases),
                                          testing::ValuesIn(kPieceSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A sequence cut at the end is neither valid nor invalid until more bytes come. Once invalid, the
// verdict stays invalid whatever follows.
TEST(Utf8ValidityTest, CutShortIsNotYetInvalid) {
    Utf8Validity validity;
    validity.feed("\xE4\xB8");
    EXPECT_FALSE(validity.invalid());
    EXPECT_FALSE(validity.valid());
    validity.feed("\xAD");
    EXPECT_TRUE(validity.valid());
    validity.feed("\xD6\xD0");
    EXPECT_TRUE(validity.invalid());
    validity.feed("more ascii");
    EXPECT_TRUE(validity.invalid());
}

// Random texts of GB18030 pieces fed in random pieces: the streamed verdict is the whole text's.
TEST(Gb18030ValidityTest, AgreesWithTheWholeTextOnRandomTexts) {
    // The parts mix whole characters with lone bytes. The lone bytes can either spoil a text or
    // join their neighbours into valid sequences.
    const std::string parts[] = {
        kGbZhong, kGbWen, "\xD6", "\xD0", "\x81",   "\x30",   "\x39",
        "A",      "\n",   "\x80", "\xFF", kGbSmile, kGbShang, "\x81\x30\xD6\x30"};
    // A fixed seed makes every round repeat on each run.
    std::mt19937 random(1803);
    int valid = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int count = static_cast<int>(random() % 16); count > 0; --count)
            text += parts[random() % std::size(parts)];
        Gb18030Validity validity;
        for (std::size_t at = 0; at < text.size();) {
            // Pieces of 1 to 9 bytes, the last cut short at the end by substr.
            const std::size_t size = 1 + random() % 9;
            validity.feed(std::string_view(text).substr(at, size));
            at += size;
        }
        const bool whole = IsValidGb18030(text);
        valid += whole;
        ASSERT_EQ(validity.valid(), whole) << "round " << round;
        // invalid() must imply an invalid whole text. The converse is not asked, since a text cut
        // short is neither valid nor invalid.
        if (validity.invalid()) {
            ASSERT_FALSE(whole) << "round " << round;
        }
    }
    EXPECT_GT(valid, 100); // both verdicts were tried
}

} // namespace
