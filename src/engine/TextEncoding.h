#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The encodings text files come in, and decoding them: one module for the content test, the
// viewer and the matching lines. No Qt; the tables are those of the C library's iconv.
//
// Which encoding a file is in is told by DetectEncoding (EncodingDetection.h). Decoding works on
// pieces, so a caller that reads a file piece by piece (the content test) or a line at a time
// (the viewer, the matching lines) never holds the whole file:
//
//   Decode to UTF-16, a piece of whole characters (a line):
//       std::u16string text(bytes.size(), u'\0');
//       text.resize(DecodeToUtf16(TextEncoding::Big5, bytes, text.data()));
//   Decode to UTF-8, a stream cut anywhere (a character may span two pieces):
//       Utf8Transcoder transcoder(TextEncoding::ShiftJis);
//       transcoder.decode(piece1, utf8);  transcoder.decode(piece2, utf8); transcoder.finish(utf8);
//
// A byte that starts no character of the encoding becomes U+FFFD and decoding goes on at the
// next byte, so ASCII text always comes through. Line ends (CR, LF) are single bytes in every
// narrow encoding here: no second byte of a double-byte character is below 0x40, so a narrow
// text can be cut into lines at its CR and LF bytes before it is decoded.
//
// Shift_JIS is decoded by the Windows table (code page 932): 5C is "\" and 7E "~", not the yen
// sign and overline of the JIS table, as the files its users write expect.

#include "engine/Utf16Decoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace sorvane {

enum class TextEncoding : unsigned char {
    Utf8,
    Utf16Le,
    Utf16Be,
    Gb18030, // GBK and GB2312 files too: GB18030 is their superset
    Big5,
    ShiftJis,
    EucJp,
    EucKr,
    Windows1252,
    Latin1, // ISO-8859-1
    Windows1251,
    Koi8R,
};

// Every encoding, in the order a menu offers them.
inline constexpr TextEncoding kTextEncodings[] = {
    TextEncoding::Utf8,    TextEncoding::Utf16Le,     TextEncoding::Utf16Be,
    TextEncoding::Gb18030, TextEncoding::Big5,        TextEncoding::ShiftJis,
    TextEncoding::EucJp,   TextEncoding::EucKr,       TextEncoding::Windows1252,
    TextEncoding::Latin1,  TextEncoding::Windows1251, TextEncoding::Koi8R,
};

// The name users know an encoding by: "UTF-8", "UTF-16LE", "GB18030", "Big5", "Shift_JIS",
// "EUC-JP", "EUC-KR", "windows-1252", "ISO-8859-1", "windows-1251", "KOI8-R".
const char* EncodingName(TextEncoding encoding);

// Bytes of one code unit: 2 for UTF-16, else 1.
inline unsigned UnitSize(TextEncoding encoding) {
    return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be ? 2 : 1;
}

// Decodes `bytes` (whole characters; a character cut at the end becomes U+FFFD) into `out`, in
// native byte order, which has room for bytes.size() units (no encoding here takes more; UTF-16
// takes bytes.size() / 2, an odd last byte dropped). Returns the units written. UTF-8 turns each
// invalid byte into U+FFFD; UTF-16 each unpaired surrogate. Safe on several threads at once.
std::size_t DecodeToUtf16(TextEncoding encoding, std::string_view bytes, char16_t* out);

// The same into a string, which it resizes.
void DecodeToUtf16(TextEncoding encoding, std::string_view bytes, std::u16string& out);

// Converts the UTF-8 text `utf8` into `encoding` (the keyword's bytes in that encoding). False,
// and `out` empty, when `utf8` is not valid UTF-8 or holds a character the encoding lacks.
bool EncodeFromUtf8(TextEncoding encoding, std::string_view utf8, std::string& out);

// Decodes a text that arrives in pieces cut anywhere into UTF-8. One object per text, used on
// one thread at a time.
class Utf8Transcoder {
public:
    explicit Utf8Transcoder(TextEncoding encoding);
    ~Utf8Transcoder();
    Utf8Transcoder(const Utf8Transcoder&) = delete;
    Utf8Transcoder& operator=(const Utf8Transcoder&) = delete;

    TextEncoding encoding() const { return encoding_; }
    // Appends to `out` the UTF-8 of the characters `bytes` completes; the bytes of a character
    // cut at the end of the piece wait for the next one.
    void decode(std::string_view bytes, std::string& out);
    // The text has ended: a character left cut becomes U+FFFD.
    void finish(std::string& out);

private:
    TextEncoding encoding_;
    Utf16Decoder utf16_;
    void* cd_ = nullptr; // the iconv descriptor of a legacy encoding
    std::string held_;   // the start of a character cut at the end of the last piece

    void decodeLegacy(std::string_view bytes, std::string& out, bool final);
};

} // namespace sorvane
