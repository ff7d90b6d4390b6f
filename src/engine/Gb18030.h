#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding GB18030 (a superset of GBK) and UTF-8 into UTF-16, and telling whether bytes are
// valid UTF-8 or GB18030.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// Decodes GB18030 `bytes` to UTF-16 (native byte order) into `out`, which must have room for
// bytes.size() units (no GB18030 text takes more). A byte that starts no valid character becomes
// U+FFFD and decoding goes on after it. Returns the number of units written; `replaced`, when
// given, is set to whether any byte was replaced. Safe to call from several threads at once.
std::size_t DecodeGb18030(std::string_view bytes, char16_t* out, bool* replaced = nullptr);

// True when `bytes` are all valid GB18030 characters (the same verdict as DecodeGb18030 replacing
// nothing). Memory does not grow with the text.
bool IsValidGb18030(std::string_view bytes);

// Decodes UTF-8 `bytes` to UTF-16 (native byte order) into `out`, which must have room for
// bytes.size() units (no UTF-8 text takes more). Each byte that is not part of a valid character
// (an overlong form, a surrogate, past U+10FFFF, a cut sequence) becomes one U+FFFD, so ASCII bytes
// always come through as themselves. Returns the number of units written.
std::size_t DecodeUtf8(std::string_view bytes, char16_t* out);

// Whether a text arriving in pieces is valid UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF). A character may span pieces.
class Utf8Validity {
public:
    void feed(std::string_view piece);
    // True once a byte was seen that no valid UTF-8 text can hold here: it stays so.
    bool invalid() const { return invalid_; }
    // True when the text seen so far, taken as the whole text, is valid UTF-8.
    bool valid() const { return !invalid_ && need_ == 0; }

private:
    bool invalid_ = false;
    unsigned need_ = 0;        // continuation bytes still to come
    unsigned char low_ = 0x80; // range of the next continuation byte
    unsigned char high_ = 0xBF;
};

// True when the whole of `bytes` is valid UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Whether a text arriving in pieces is valid GB18030 as a whole (IsValidGb18030's verdict). A
// character may span pieces; memory does not grow with the text.
class Gb18030Validity {
public:
    void feed(std::string_view piece);
    // True once a byte was seen that no valid GB18030 text can hold here: it stays so.
    bool invalid() const { return invalid_; }
    // True when the text seen so far, taken as the whole text, is valid GB18030.
    bool valid() const;

private:
    bool invalid_ = false;
    std::string pending_; // the text from the last character start whose end has not come yet
};

} // namespace sorvane
