// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/EncodingDetection.h"

#include "engine/Gb18030.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <optional>
#include <strings.h>
#include <uchardet/uchardet.h>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvane {
namespace {

bool In(unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
}

// --- UTF-16 without a mark ------------------------------------------------------------------

// Bytes looked at for zero bytes.
constexpr std::size_t kUtf16Sample = 4096;

// Units that running text is made of: ASCII text and its white space, Latin, Greek and Cyrillic
// letters, general punctuation, CJK punctuation and kana, the common Hanzi, Hangul, full-width
// forms. A binary file decoded as UTF-16 gives mostly others (U+0000 above all), and so does
// UTF-16 read in the wrong byte order (U+6240 "所" read swapped is U+4062, a rare Hanzi).
bool Plausible(char16_t u) {
    return u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) ||
           (u >= 0xA0 && u <= 0x24F) || (u >= 0x370 && u <= 0x52F) ||
           (u >= 0x2000 && u <= 0x206F) || (u >= 0x3000 && u <= 0x30FF) ||
           (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7A3) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

std::optional<TextEncoding> MarklessUtf16(std::string_view sample, bool wholeText) {
    const std::size_t size = std::min(sample.size(), kUtf16Sample);
    if (size < 2 || (wholeText && sample.size() % 2 != 0))
        return std::nullopt;
    if (!std::memchr(sample.data(), 0, size))
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
    const std::size_t units = size / 2;
    std::size_t plausibleLe = 0;
    std::size_t plausibleBe = 0;
    std::size_t zeroHighLe = 0; // units whose high byte is zero, read little endian
    std::size_t zeroHighBe = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned char a = p[2 * i];
        const unsigned char b = p[2 * i + 1];
        plausibleLe += Plausible(static_cast<char16_t>(a | (b << 8)));
        plausibleBe += Plausible(static_cast<char16_t>((a << 8) | b));
        zeroHighLe += b == 0 && a != 0;
        zeroHighBe += a == 0 && b != 0;
    }
    const bool little = plausibleLe >= plausibleBe;
    const std::size_t plausible = little ? plausibleLe : plausibleBe;
    const std::size_t zeroHigh = little ? zeroHighLe : zeroHighBe;
    // Nearly every unit text, and its zero bytes where ASCII characters put them.
    if (plausible * 20 < units * 19 || zeroHigh < 2)
        return std::nullopt;
    // Valid UTF-8 with a few zero bytes in it is UTF-8; UTF-16 that is valid UTF-8 as well is
    // mostly ASCII, half its bytes zero.
    Utf8Validity utf8;
    utf8.feed(sample.substr(0, size));
    if (!utf8.invalid() && zeroHigh * 2 < units)
        return std::nullopt;
    return little ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
}

// --- UTF-8 and binary -----------------------------------------------------------------------

struct Utf8Count {
    std::size_t good = 0; // multi-byte characters
    std::size_t bad = 0;  // bytes that start none
    bool cutAtEnd = false;
};

Utf8Count CountUtf8(std::string_view sample) {
    const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
    const std::size_t size = sample.size();
    Utf8Count count;
    for (std::size_t i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (In(b, 0xC2, 0xDF)) {
            length = 2;
        } else if (In(b, 0xE0, 0xEF)) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (In(b, 0xF0, 0xF4)) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        }
        bool ok = length != 0;
        std::size_t k = 1;
        for (; ok && k < length && i + k < size; ++k)
            ok = k == 1 ? In(p[i + k], low, high) : (p[i + k] & 0xC0) == 0x80;
        if (ok && i + length > size) {
            count.cutAtEnd = true;
            break;
        }
        if (ok) {
            ++count.good;
            i += length;
        } else {
            ++count.bad;
            ++i;
        }
    }
    return count;
}

bool LooksBinary(std::string_view sample) {
    std::size_t controls = 0;
    for (const char c : sample) {
        const auto b = static_cast<unsigned char>(c);
        controls += b < 0x20 && !In(b, 0x09, 0x0D) && b != 0x1B;
    }
    // A stray control byte or two does not make text binary.
    return controls >= 4 && controls * 16 > sample.size();
}

// --- Double-byte encodings ------------------------------------------------------------------

constexpr TextEncoding kDoubleByte[] = {TextEncoding::Gb18030, TextEncoding::Big5,
                                        TextEncoding::EucKr, TextEncoding::EucJp,
                                        TextEncoding::ShiftJis};

// Length of the character of `encoding` starting at p (avail bytes at hand): 0 when the bytes
// start none, or when it is cut by the end (`cut` set then).
std::size_t CharLength(TextEncoding encoding, const unsigned char* p, std::size_t avail,
                       bool& cut) {
    cut = false;
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    const auto need = [&](std::size_t n) {
        if (avail >= n)
            return true;
        cut = true;
        return false;
    };
    switch (encoding) {
    case TextEncoding::Gb18030:
        if (!In(b, 0x81, 0xFE) || !need(2))
            return 0;
        if (In(p[1], 0x40, 0x7E) || In(p[1], 0x80, 0xFE))
            return 2;
        if (!In(p[1], 0x30, 0x39) || !need(4))
            return 0;
        return In(p[2], 0x81, 0xFE) && In(p[3], 0x30, 0x39) ? 4 : 0;
    case TextEncoding::Big5:
        if (!In(b, 0xA1, 0xF9) || !need(2))
            return 0;
        return In(p[1], 0x40, 0x7E) || In(p[1], 0xA1, 0xFE) ? 2 : 0;
    case TextEncoding::ShiftJis:
        if (In(b, 0xA1, 0xDF))
            return 1; // half-width katakana
        if (!(In(b, 0x81, 0x9F) || In(b, 0xE0, 0xFC)) || !need(2))
            return 0;
        return In(p[1], 0x40, 0x7E) || In(p[1], 0x80, 0xFC) ? 2 : 0;
    case TextEncoding::EucJp:
        if (b == 0x8E)
            return need(2) && In(p[1], 0xA1, 0xDF) ? 2 : 0;
        if (b == 0x8F)
            return need(3) && In(p[1], 0xA1, 0xFE) && In(p[2], 0xA1, 0xFE) ? 3 : 0;
        return In(b, 0xA1, 0xFE) && need(2) && In(p[1], 0xA1, 0xFE) ? 2 : 0;
    case TextEncoding::EucKr:
        return In(b, 0xA1, 0xFE) && need(2) && In(p[1], 0xA1, 0xFE) ? 2 : 0;
    default:
        return 0;
    }
}

// The commonest characters of each language, the measure of how natural a decoding reads.
constexpr const char* kCommonChinese =
    "的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过"
    "发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心本文件"
    "使选项命令程序系统用户名称目录设置";
constexpr const char* kCommonTraditional =
    "的一是不了在人有我他這個們中來上大為和國地到以說時要就出會可也你對生能而子那得於著下自之年過"
    "發後作裡用道行所然家種事成方多經麼去法學如都同現當沒動面起看定天分還進好小部其些主樣理心本文件"
    "使選項命令程式系統用戶名稱目錄設定資料檔案";
constexpr const char* kCommonJapanese =
    "のにはをたがでてとしれさあるいうかなこまもすらりくっよんだどせけえちつそみばへめ"
    "ーンストルイラクリアドフタプ日本人一大年中会出行見月分後前生事時上自合場使用定名設"
    "示指ファイル";
constexpr const char* kCommonKorean =
    "이다는의에가하고을를한지기로서사도으일어리자수대해그나시것있정들인적부아게만없전보과상주제등원"
    "장경우국했동성면라되와내을파일사용옵션명령";

// The two-byte codes of a language's common characters in an encoding.
class CommonCodes {
public:
    CommonCodes(TextEncoding encoding, const char* utf8) {
        const std::string_view text(utf8);
        std::string form;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (EncodeFromUtf8(encoding, text.substr(i, length), form) && form.size() == 2)
                codes_.set(static_cast<unsigned char>(form[0]) << 8 |
                           static_cast<unsigned char>(form[1]));
            i += length;
        }
    }
    bool has(const unsigned char* p) const { return codes_.test(p[0] << 8 | p[1]); }

private:
    std::bitset<65536> codes_;
};

const CommonCodes& CommonOf(TextEncoding encoding) {
    static const CommonCodes gb(TextEncoding::Gb18030, kCommonChinese);
    static const CommonCodes big5(TextEncoding::Big5, kCommonTraditional);
    static const CommonCodes sjis(TextEncoding::ShiftJis, kCommonJapanese);
    static const CommonCodes eucJp(TextEncoding::EucJp, kCommonJapanese);
    static const CommonCodes eucKr(TextEncoding::EucKr, kCommonKorean);
    switch (encoding) {
    case TextEncoding::Big5:
        return big5;
    case TextEncoding::ShiftJis:
        return sjis;
    case TextEncoding::EucJp:
        return eucJp;
    case TextEncoding::EucKr:
        return eucKr;
    default:
        return gb;
    }
}

struct Fit {
    bool valid = false;
    std::size_t characters = 0; // of two bytes or more
    std::size_t common = 0;     // of them, among the language's commonest
};

Fit FitDoubleByte(TextEncoding encoding, std::string_view sample, bool wholeText) {
    const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
    const std::size_t size = sample.size();
    std::size_t i = 0;
    const CommonCodes& common = CommonOf(encoding);
    Fit fit;
    while (i < size) {
        bool cut = false;
        const std::size_t length = CharLength(encoding, p + i, size - i, cut);
        if (length == 0) {
            if (cut && !wholeText)
                break;
            return fit;
        }
        if (length >= 2) {
            ++fit.characters;
            fit.common += length == 2 && common.has(p + i);
        }
        i += length;
    }
    fit.valid = true;
    return fit;
}

// --- The detection library ------------------------------------------------------------------

std::optional<TextEncoding> FromLibraryName(const char* name) {
    struct Known {
        const char* name;
        TextEncoding encoding;
    };
    static constexpr Known kKnown[] = {
        {"GB18030", TextEncoding::Gb18030},
        {"GBK", TextEncoding::Gb18030},
        {"GB2312", TextEncoding::Gb18030},
        {"BIG5", TextEncoding::Big5},
        {"SHIFT_JIS", TextEncoding::ShiftJis},
        {"EUC-JP", TextEncoding::EucJp},
        {"EUC-KR", TextEncoding::EucKr},
        {"UHC", TextEncoding::EucKr},
        {"WINDOWS-1252", TextEncoding::Windows1252},
        {"ISO-8859-1", TextEncoding::Latin1},
        {"ISO-8859-15", TextEncoding::Windows1252},
        {"WINDOWS-1251", TextEncoding::Windows1251},
        {"KOI8-R", TextEncoding::Koi8R},
    };
    if (!name)
        return std::nullopt;
    for (const Known& known : kKnown)
        if (::strcasecmp(name, known.name) == 0)
            return known.encoding;
    return std::nullopt;
}

constexpr std::size_t kLibrarySample = std::size_t{8} << 10;

std::optional<TextEncoding> AskLibrary(std::string_view sample) {
    // Making a detector builds all its models (about a third of a millisecond), so each thread
    // keeps one and resets it between texts.
    thread_local const std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                uchardet_delete);
    if (!detector)
        return std::nullopt;
    uchardet_reset(detector.get());
    if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0)
        return std::nullopt;
    uchardet_data_end(detector.get());
    return FromLibraryName(uchardet_get_charset(detector.get()));
}

bool IsSingleByte(TextEncoding encoding) {
    return encoding == TextEncoding::Windows1252 || encoding == TextEncoding::Latin1 ||
           encoding == TextEncoding::Windows1251 || encoding == TextEncoding::Koi8R;
}

// Without the library's word: Cyrillic when most bytes above ASCII are letters of its range
// (C0-FF in both code pages), the code page by which case dominates, as running text is
// mostly lower case (E0-FF in windows-1251, C0-DF in KOI8-R); else Western.
TextEncoding GuessSingleByte(std::string_view sample) {
    std::size_t high = 0;
    std::size_t upperHalf = 0; // C0-DF
    std::size_t lowerHalf = 0; // E0-FF
    std::size_t ascii = 0;
    for (const char c : sample) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80)
            ++high;
        if (In(b, 0xC0, 0xDF))
            ++upperHalf;
        else if (b >= 0xE0)
            ++lowerHalf;
        else if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z')
            ++ascii;
    }
    if (upperHalf + lowerHalf > ascii && (upperHalf + lowerHalf) * 10 >= high * 9)
        return lowerHalf >= upperHalf ? TextEncoding::Windows1251 : TextEncoding::Koi8R;
    return TextEncoding::Windows1252;
}

} // namespace

#if defined(__x86_64__)
namespace {

// A hundred and twenty-eight bytes a step where the processor has 32-byte registers: most texts
// a keyword is found in are plain ASCII and this test reads up to a sample's worth of each.
__attribute__((target("avx2"))) std::size_t AsciiPrefixWide(const unsigned char* p,
                                                            std::size_t size) {
    std::size_t i = 0;
    for (; i + 128 <= size; i += 128) {
        const auto* v = reinterpret_cast<const __m256i*>(p + i);
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                            _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
        if (_mm256_movemask_epi8(any) != 0)
            break;
    }
    return i;
}

bool HasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}

} // namespace
#endif

bool IsAsciiText(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
#if defined(__x86_64__)
    if (HasAvx2())
        i = AsciiPrefixWide(p, size);
#endif
#if defined(__SSE2__)
    // Sixty-four bytes a step, their high bits gathered once.
    for (; i + 64 <= size; i += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0)
            return false;
    }
#endif
    for (; i < size; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

std::size_t LateSampleStart(std::string_view bytes) {
    const auto high = std::find_if(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (high == bytes.end())
        return bytes.size();
    const std::size_t at = static_cast<std::size_t>(high - bytes.begin());
    const std::size_t lf = bytes.substr(0, at).rfind('\n');
    return lf == std::string_view::npos ? 0 : lf + 1;
}

EncodingGuess DetectEncoding(std::string_view sample, bool wholeText, bool fromStart) {
    if (sample.size() > kDetectionSample) {
        sample = sample.substr(0, kDetectionSample);
        wholeText = false;
    }
    EncodingGuess guess;
    if (fromStart && sample.size() >= 2) {
        const ByteOrderMark mark = ByteOrderMarkOf(static_cast<unsigned char>(sample[0]),
                                                   static_cast<unsigned char>(sample[1]));
        if (mark != ByteOrderMark::None) {
            guess.encoding =
                mark == ByteOrderMark::BigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
            guess.markSize = 2;
            return guess;
        }
    }
    if (fromStart) {
        if (const auto utf16 = MarklessUtf16(sample, wholeText)) {
            guess.encoding = *utf16;
            return guess;
        }
    }
    std::string_view body = sample;
    if (!fromStart) {
        // Continuation bytes at the start belong to a character begun before the sample.
        std::size_t skip = 0;
        while (skip < 3 && skip < body.size() &&
               (static_cast<unsigned char>(body[skip]) & 0xC0) == 0x80)
            ++skip;
        body.remove_prefix(skip);
    }
    // Plain ASCII first: most text is, and this test is the cheapest.
    if (IsAsciiText(body))
        return guess;
    Utf8Validity validity;
    validity.feed(body);
    if (!validity.invalid() && (validity.valid() || !wholeText))
        return guess;
    const Utf8Count utf8 = CountUtf8(body);
    if (utf8.good >= 2 * utf8.bad || LooksBinary(sample)) {
        guess.binary = true;
        return guess;
    }
    // The library's models cost tens of instructions a byte; a few thousand characters are
    // enough for its word, the rest of the sample only repeats it.
    const std::optional<TextEncoding> named = AskLibrary(sample.substr(0, kLibrarySample));
    Fit best;
    std::optional<TextEncoding> bestEncoding;
    for (const TextEncoding encoding : kDoubleByte) {
        const Fit fit = FitDoubleByte(encoding, sample, wholeText);
        if (!fit.valid || fit.characters == 0)
            continue;
        if (named == encoding) {
            guess.encoding = encoding;
            return guess;
        }
        // More common characters per character, compared without division.
        if (!bestEncoding || fit.common * best.characters > best.common * fit.characters) {
            best = fit;
            bestEncoding = encoding;
        }
    }
    // A double-byte reading wins when a tenth of its characters are common ones; a Western or
    // Cyrillic text read as double-byte gives rare characters.
    if (bestEncoding && best.common * 10 >= best.characters) {
        guess.encoding = *bestEncoding;
        return guess;
    }
    if (named && IsSingleByte(*named)) {
        guess.encoding = *named;
        return guess;
    }
    if (bestEncoding && best.common > 0) {
        guess.encoding = *bestEncoding;
        return guess;
    }
    guess.encoding = GuessSingleByte(sample);
    return guess;
}

} // namespace sorvane
