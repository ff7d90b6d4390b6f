#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Text in the legacy Chinese encoding GB18030 (a superset of GBK), next to the UTF-8 the rest of
// the engine works in: a keyword's GB18030 bytes, decoding GB18030 bytes, whether a stream of bytes
// is valid UTF-8, and finding GB18030 keywords only where a GB18030 character starts.
//
// GB18030 characters, as far as finding where they start is concerned:
//   1 byte   00-80, and any byte that starts no longer character (FF, or a lead byte without a
//            fitting second byte)
//   2 bytes  81-FE, then 40-7E or 80-FE
//   4 bytes  81-FE, 30-39, 81-FE, 30-39
// So "形" (D0 CE) is not found in "中文" (D6 D0 CE C4): it would start inside "中".
// Only ASCII letters that are characters of their own fold (0x41-0x5A match 0x61-0x7A); the second
// byte of a two-byte character never does, even when it is 0x41-0x5A.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// The GB18030 bytes of the UTF-8 text `utf8`. False (and `out` empty) when `utf8` is not valid
// UTF-8. Safe to call from several threads at once.
bool Gb18030Form(std::string_view utf8, std::string& out);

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

    // True when some valid UTF-8 text holds `bytes` somewhere. GB18030 text usually cannot be
    // inside UTF-8: "中文" in GBK, D6 D0 CE C4, is no part of any (D6 needs a byte 80-BF after it).
    static bool CanBeInside(std::string_view bytes);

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

// Finds GB18030 keyword forms in a text that arrives in pieces, each only where a GB18030
// character of the text starts. A form that spans pieces is found. The forms must be valid
// GB18030 text (as Gb18030Form makes them), with their ASCII letters already lowercased.
class Gb18030Scanner {
public:
    explicit Gb18030Scanner(std::vector<std::string> forms);

    // The next bytes of the text. An occurrence is found as soon as its last byte has come, save
    // for forms of one or two bytes that could also be the end of a longer character (a digit, a
    // lone lead byte): those wait for a few more bytes or finish().
    void text(std::string_view piece);
    // The text has ended: occurrences at its very end are settled now.
    void finish();

    bool found(std::size_t form) const { return found_[form]; }
    // No longer look for form `form` (its outcome no longer matters).
    void forget(std::size_t form);
    // True when every form is found or forgotten.
    bool done() const { return pending_.empty(); }
    // Back to the start of a new text, every form looked for again.
    void reset();

private:
    struct Form {
        std::size_t id;
        std::string bytes;
        std::string masks;     // 0x20 where the byte is a lowercase letter standing on its own
        std::size_t anchor;    // the byte looked for first
        std::size_t lookahead; // bytes after an occurrence needed to tell where it starts
        std::uint64_t nextTry; // stream offset of the first place not tried yet
    };
    std::vector<Form> pending_;
    std::vector<bool> found_;
    std::vector<Form> initial_;      // pending_ before any text
    std::vector<bool> initialFound_; // found_ before any text (empty forms)

    std::string window_;     // the carried text, then the newest piece after it
    std::uint64_t base_ = 0; // stream offset of window_[0], where a character starts

    void search(bool final);
};

} // namespace sorvane
