#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Which encoding a text is most likely in, told from its first bytes (a sample), for the content
// test, the viewer and the matching lines alike.
//
// In this order:
//   1. FF FE / FE FF first: UTF-16 little / big endian, the two bytes a mark (markSize 2).
//   2. Zero bytes nearly all at odd places (little endian) or at even ones (big endian), in
//      text whose units are no control characters: UTF-16 without a mark. ASCII text in UTF-16
//      is half zero bytes; a binary file has them at both.
//   3. Valid UTF-8 (pure ASCII included; a character cut at the sample's end is allowed unless
//      the sample is the whole text): UTF-8. A file valid as UTF-8 is never taken for anything
//      else.
//   4. Mostly valid UTF-8 (at least two good multi-byte characters for each bad byte), or many
//      control bytes (binary): UTF-8, `binary` set. Such a file is searched byte for byte.
//   5. The double-byte encodings the sample is valid in (GB18030, Big5, Shift_JIS, EUC-JP,
//      EUC-KR; a character cut at the end of a sample allowed): the one the detection
//      library (uchardet) names, when it names one of them; otherwise the one whose characters
//      fall most in the range of its language's common characters (hiragana and katakana for
//      Japanese, Hangul for Korean, the first level of Hanzi for Chinese), ties going in the
//      order above.
//   6. Otherwise a single-byte encoding: the one uchardet names among windows-1252,
//      ISO-8859-1, windows-1251 and KOI8-R; else windows-1251 when most letters are in its
//      Cyrillic range, else windows-1252.
//
//   sample (bytes)                          -> encoding
//   "plain ASCII"                           -> UTF-8
//   E4 B8 AD E6 96 87 ("中文" in UTF-8)     -> UTF-8
//   61 00 62 00 ("ab", UTF-16LE)            -> UTF-16LE, markSize 0
//   A4 A4 A4 E5 A6 72 ("中文字" in Big5)    -> Big5 (as GB18030 these are kana and rare Hanzi)
//   52 C9 53 55 4D C9 ("RÉSUMÉ" in Latin-1) -> windows-1252 or ISO-8859-1
//   7F 45 4C 46 02 01 01 00 00 ...          -> UTF-8, binary

#include "engine/TextEncoding.h"

#include <cstddef>
#include <string_view>

namespace sorvane {

// Bytes of a text the detection looks at, at most.
inline constexpr std::size_t kDetectionSample = std::size_t{64} << 10;

struct EncodingGuess {
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t markSize = 0; // bytes of a byte order mark at the start, which are no text
    bool binary = false;      // no encoding fits: the bytes as they are
};

// The most likely encoding of a text whose first bytes are `sample` (only the first
// kDetectionSample of them are looked at). `wholeText`: the sample is all of the text, so a
// character cut at its end is an error. `fromStart`: the sample begins where the text does, so a
// mark counts and UTF-16 is considered; otherwise it must begin at a line start. Safe on several
// threads at once.
EncodingGuess DetectEncoding(std::string_view sample, bool wholeText, bool fromStart = true);

// A text whose first kDetectionSample bytes are plain ASCII is told by its first other bytes: the
// sample for DetectEncoding (fromStart false) begins at the start of the line that holds the
// first byte above 0x7F in `bytes`. bytes.size() when there is none.
std::size_t LateSampleStart(std::string_view bytes);

// True when no byte of `bytes` is above 0x7F.
bool IsAsciiText(std::string_view bytes);

} // namespace sorvane
