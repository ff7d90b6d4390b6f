// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Gb18030.h"

#include <gtest/gtest.h>
#include <random>
#include <tuple>

using namespace sorvane;
using namespace std::string_literals;

namespace {

const std::size_t kPieceSizes[] = {1, 2, 7, 4096};

// GB18030 bytes of the characters the cases use.
const std::string kGbZhong = "\xD6\xD0";         // 中
const std::string kGbWen = "\xCE\xC4";           // 文
const std::string kGbXing = "\xD0\xCE";          // 形, the end of 中 and the start of 文
const std::string kGbShang = "\x81\x41";         // 丄, its second byte is "A"
const std::string kGbOtherShang = "\x81\x61";    // 乤, the same first byte, then "a"
const std::string kGbSmile = "\x94\x39\xFC\x36"; // U+1F600, four bytes

// ---- keyword forms -------------------------------------------------------------------------

struct FormCase {
    const char* name;
    std::string utf8;
    bool ok;
    std::string gb;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

const FormCase kFormCases[] = {
    {"ChineseTakesTwoBytesEach", "\xE4\xB8\xAD\xE6\x96\x87", true, kGbZhong + kGbWen},
    {"AsciiStaysAsItIs", "abc 1,2", true, "abc 1,2"},
    {"MixedText", "a\xE4\xB8\xAD", true, "a" + kGbZhong},
    {"EuroSign", "\xE2\x82\xAC", true, "\xA2\xE3"},
    {"BeyondTheBasicPlaneTakesFour", "\xF0\x9F\x98\x80", true, kGbSmile},
    {"Empty", "", true, ""},
    {"InvalidUtf8HasNoForm", "\xE4\xB8", false, ""},
    {"LoneContinuationHasNoForm", "a\x80", false, ""},
};

class Gb18030FormTest : public testing::TestWithParam<FormCase> {};

TEST_P(Gb18030FormTest, GivesTheGb18030Bytes) {
    const FormCase& c = GetParam();
    std::string out = "left over";
    EXPECT_EQ(Gb18030Form(c.utf8, out), c.ok);
    EXPECT_EQ(out, c.gb);
}

INSTANTIATE_TEST_SUITE_P(Cases, Gb18030FormTest, testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- decoding ------------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string text;
    bool replaced;
};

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
    std::u16string out(c.bytes.size(), u'#');
    bool replaced = !c.replaced;
    out.resize(DecodeGb18030(c.bytes, out.data(), &replaced));
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(IsValidGb18030(c.bytes), !c.replaced);
}

INSTANTIATE_TEST_SUITE_P(Cases, Gb18030DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long text valid but for its very end: validity is checked piece by piece, and the verdict
// still sees the last byte.
TEST(Gb18030DecodeTest, ValidityOfALongTextSeesItsLastByte) {
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += kGbZhong + "ab";
    EXPECT_TRUE(IsValidGb18030(text));
    EXPECT_FALSE(IsValidGb18030(text + "\x80"));
    EXPECT_FALSE(IsValidGb18030(text + kGbZhong.substr(0, 1)));
}

// ---- UTF-8 decoding with a replacement for each invalid byte -------------------------------

struct Utf8DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string text;
};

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

struct InsideCase {
    const char* name;
    std::string bytes;
    bool inside;
};

void PrintTo(const InsideCase& c, std::ostream* os) {
    *os << c.name;
}

const InsideCase kInsideCases[] = {
    {"GbkTwoCharacters", kGbZhong + kGbWen, false},
    {"GbkLeadWithoutContinuation", kGbZhong, false},
    {"StartOfAUtf8Character", "\xE4\xB8", true}, // 涓 in GBK
    {"MiddleOfAUtf8Character", "\xB8\xAD", true},
    {"ThreeContinuationsThenAscii",
     "\x80\x80\x80"
     "a",
     true},
    {"FourContinuations", "\x80\x80\x80\x80", false},
    {"NeverInUtf8", "\xFF", false},
    {"Ascii", "abc", true},
};

class CanBeInsideTest : public testing::TestWithParam<InsideCase> {};

TEST_P(CanBeInsideTest, TellsWhetherSomeValidUtf8TextHoldsTheBytes) {
    EXPECT_EQ(Utf8Validity::CanBeInside(GetParam().bytes), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Cases, CanBeInsideTest, testing::ValuesIn(kInsideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- finding keyword forms at character starts ---------------------------------------------

std::string Repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

struct ScanCase {
    const char* name;
    std::string text;
    std::vector<std::string> forms;
    std::vector<bool> found;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

const ScanCase kScanCases[] = {
    {"BothCharactersFound", "x " + kGbZhong + kGbWen + " y", {kGbZhong, kGbWen}, {true, true}},
    {"NotFoundAcrossTwoCharacters", kGbZhong + kGbWen, {kGbXing}, {false}},
    {"FoundWhereItReallyStands", kGbZhong + kGbWen + kGbXing, {kGbXing}, {true}},
    {"FoundAtTheVeryEnd", "abc" + kGbWen, {kGbWen}, {true}},
    {"FoundAtTheVeryStart", kGbWen + "abc", {kGbWen}, {true}},
    {"SecondByteCapitalIsNotFolded", kGbOtherShang, {kGbShang}, {false}},
    {"SecondByteLetterIsNotFolded", kGbShang, {kGbOtherShang}, {false}},
    {"SecondByteCapitalMatchesItself", "z" + kGbShang, {kGbShang}, {true}},
    {"AsciiLetterFolds",
     "X"
     "A" +
         kGbZhong,
     {"a" + kGbZhong},
     {true}},
    {"AsciiLetterAsSecondByteDoesNotCount",
     "\x81"
     "A" +
         kGbZhong,
     {"a" + kGbZhong},
     {false}},
    {"FourByteCharacter", "ab" + kGbSmile, {kGbSmile}, {true}},
    {"InsideAFourByteCharacter", "\x81\x30\xD6\x30\x81\x30", {"\xD6\x30\x81\x30"}, {false}},
    {"AfterAFourByteCharacter", "\x81\x30\xD6\x30\xD6\x30\x81\x30", {"\xD6\x30\x81\x30"}, {true}},
    {"LoneLeadBeforeABlank", "\x81 " + kGbZhong, {kGbZhong}, {true}},
    {"LoneLeadBeforeADigit", "\xD6\x31" + kGbZhong, {kGbZhong}, {true}},
    {"AfterByteEighty", "\x80" + kGbZhong, {kGbZhong}, {true}},
    {"AfterByteFF", "\xFF" + kGbZhong, {kGbZhong}, {true}},
    {"AfterZeroBytes", "\0\0"s + kGbZhong, {kGbZhong}, {true}},
    // No byte in the run stands alone: every place must be walked to from the start.
    {"LongRunOffTheCharacterStarts", Repeat("\xA1" + kGbZhong + "\xA1", 3000), {kGbZhong}, {false}},
    {"LongRunThenAtACharacterStart",
     Repeat("\xA1" + kGbZhong + "\xA1", 3000) + kGbZhong,
     {kGbZhong},
     {true}},
    {"EmptyFormFoundInEmptyText", "", {"", kGbZhong}, {true, false}},
    {"FormLongerThanText", kGbZhong, {kGbZhong + kGbWen}, {false}},
};

class Gb18030ScannerTest : public testing::TestWithParam<std::tuple<ScanCase, std::size_t>> {};

TEST_P(Gb18030ScannerTest, FindsFormsOnlyAtCharacterStarts) {
    const auto& [c, pieceSize] = GetParam();
    Gb18030Scanner scanner(c.forms);
    for (std::size_t at = 0; at < c.text.size(); at += pieceSize)
        scanner.text(std::string_view(c.text).substr(at, pieceSize));
    scanner.finish();
    for (std::size_t i = 0; i < c.forms.size(); ++i)
        EXPECT_EQ(scanner.found(i), c.found[i]) << "form " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, Gb18030ScannerTest,
                         testing::Combine(testing::ValuesIn(kScanCases),
                                          testing::ValuesIn(kPieceSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(Gb18030ScannerTest, FoundBeforeTheEndAndForgottenFormsAreNoLongerPending) {
    Gb18030Scanner scanner({kGbZhong, kGbWen});
    scanner.text(kGbZhong + "\n..");
    EXPECT_FALSE(scanner.done());
    scanner.forget(1);
    EXPECT_TRUE(scanner.done());
    EXPECT_TRUE(scanner.found(0));
    EXPECT_FALSE(scanner.found(1));
}

// The character starts of a text, walked plainly from its first byte.
std::vector<bool> ReferenceStarts(const std::string& text) {
    const auto in = [](unsigned char b, int lo, int hi) { return b >= lo && b <= hi; };
    std::vector<bool> starts(text.size() + 1, false);
    std::size_t at = 0;
    while (at < text.size()) {
        starts[at] = true;
        const auto b = [&](std::size_t i) {
            return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
        };
        std::size_t length = 1;
        if (in(b(0), 0x81, 0xFE) && at + 1 < text.size()) {
            if (in(b(1), 0x40, 0x7E) || in(b(1), 0x80, 0xFE))
                length = 2;
            else if (at + 3 < text.size() && in(b(1), 0x30, 0x39) && in(b(2), 0x81, 0xFE) &&
                     in(b(3), 0x30, 0x39))
                length = 4;
        }
        at += length;
    }
    return starts;
}

bool ReferenceFound(const std::string& text, const std::string& form) {
    const std::vector<bool> starts = ReferenceStarts(text);
    for (std::size_t at = 0; at + form.size() <= text.size(); ++at) {
        bool matches = starts[at];
        for (std::size_t i = 0; i < form.size() && matches; ++i) {
            auto t = static_cast<unsigned char>(text[at + i]);
            // The forms here hold one ASCII letter, "a", only as a character of its own.
            if (form[i] == 'a' && (i == 0 || static_cast<unsigned char>(form[i - 1]) < 0x81))
                t |= 0x20;
            matches = t == static_cast<unsigned char>(form[i]);
        }
        if (matches)
            return true;
    }
    return false;
}

// Random texts of pieces that make and break one-, two- and four-byte characters, fed to the
// scanner in random pieces: it agrees with the plain walk.
TEST(Gb18030ScannerTest, AgreesWithAPlainWalkOnRandomTexts) {
    const std::string parts[] = {kGbZhong, kGbWen, "\xD6",   "\xD0",   "\x81",
                                 "\x30",   "\x39", "A",      "a",      "\n",
                                 "\x80",   "\xFF", kGbSmile, kGbShang, "\x81\x30\xD6\x30"};
    const std::vector<std::string> forms = {
        kGbZhong, kGbXing, "a" + kGbWen, kGbShang, "\xD6\x30\x81\x30", "\xD0\xD6\xD0",
        // No text has these forms, but the rule holds for them too: the character before them
        // can need the bytes after them.
        "\x30", "\x30\xD6", "\xD6"};
    std::mt19937 random(18030);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int count = static_cast<int>(random() % 24); count > 0; --count)
            text += parts[random() % std::size(parts)];
        Gb18030Scanner scanner(forms);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t size = 1 + random() % 9;
            scanner.text(std::string_view(text).substr(at, size));
            at += size;
        }
        scanner.finish();
        for (std::size_t i = 0; i < forms.size(); ++i)
            ASSERT_EQ(scanner.found(i), ReferenceFound(text, forms[i]))
                << "round " << round << " form " << i;
    }
}

// The same random texts fed in random pieces: the streamed verdict is the whole text's.
TEST(Gb18030ValidityTest, AgreesWithTheWholeTextOnRandomTexts) {
    const std::string parts[] = {
        kGbZhong, kGbWen, "\xD6", "\xD0", "\x81",   "\x30",   "\x39",
        "A",      "\n",   "\x80", "\xFF", kGbSmile, kGbShang, "\x81\x30\xD6\x30"};
    std::mt19937 random(1803);
    int valid = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int count = static_cast<int>(random() % 16); count > 0; --count)
            text += parts[random() % std::size(parts)];
        Gb18030Validity validity;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t size = 1 + random() % 9;
            validity.feed(std::string_view(text).substr(at, size));
            at += size;
        }
        const bool whole = IsValidGb18030(text);
        valid += whole;
        ASSERT_EQ(validity.valid(), whole) << "round " << round;
        if (validity.invalid()) {
            ASSERT_FALSE(whole) << "round " << round;
        }
    }
    EXPECT_GT(valid, 100); // both verdicts were tried
}

} // namespace
