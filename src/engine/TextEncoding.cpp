// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/TextEncoding.h"

#include "engine/Gb18030.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace sorvane {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";

constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// iconv's name of each legacy encoding's table.
const char* IconvName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Gb18030:
        return "GB18030";
    case TextEncoding::Big5:
        return "CP950";
    case TextEncoding::ShiftJis:
        return "CP932";
    case TextEncoding::EucJp:
        return "EUC-JP";
    case TextEncoding::EucKr:
        return "EUC-KR";
    case TextEncoding::Windows1252:
        return "CP1252";
    case TextEncoding::Latin1:
        return "ISO-8859-1";
    case TextEncoding::Windows1251:
        return "CP1251";
    case TextEncoding::Koi8R:
        return "KOI8-R";
    case TextEncoding::Utf8:
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
        break;
    }
    return nullptr;
}

iconv_t Open(const char* to, const char* from) {
    return ::iconv_open(to, from);
}

bool Opened(iconv_t cd) {
    return cd != reinterpret_cast<iconv_t>(-1);
}

// One conversion descriptor per thread and direction, opened on first use: opening one costs
// more than converting a line.
class ThreadConverters {
public:
    ~ThreadConverters() {
        for (iconv_t cd : toUtf16_)
            if (cd && Opened(cd))
                ::iconv_close(cd);
        for (iconv_t cd : fromUtf8_)
            if (cd && Opened(cd))
                ::iconv_close(cd);
    }
    iconv_t toUtf16(TextEncoding encoding) {
        return get(toUtf16_, encoding, kNativeUtf16, IconvName(encoding));
    }
    iconv_t fromUtf8(TextEncoding encoding) {
        return get(fromUtf8_, encoding, IconvName(encoding), "UTF-8");
    }

private:
    static constexpr std::size_t kCount = std::size(kTextEncodings);
    iconv_t toUtf16_[kCount] = {};
    iconv_t fromUtf8_[kCount] = {};

    static iconv_t get(iconv_t (&table)[kCount], TextEncoding encoding, const char* to,
                       const char* from) {
        iconv_t& cd = table[static_cast<std::size_t>(encoding)];
        if (cd == nullptr)
            cd = Open(to, from);
        if (Opened(cd))
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        return cd;
    }
};

ThreadConverters& Converters() {
    thread_local ThreadConverters converters;
    return converters;
}

// Converts with `cd` as far as it goes, writing U+FFFD (`replacement`) for each byte that starts
// no character and going on after it. A cut character at the end is left in `in` when `keepCut`,
// else replaced like an invalid byte.
void ConvertReplacing(iconv_t cd, const char*& in, std::size_t& inLeft, char*& out,
                      std::size_t& outLeft, std::string_view replacement, bool keepCut) {
    while (inLeft > 0) {
        if (Opened(cd) && ::iconv(cd, const_cast<char**>(&in), &inLeft, &out, &outLeft) !=
                              static_cast<std::size_t>(-1))
            return;
        if (Opened(cd) && errno == E2BIG)
            return; // the caller's room is reckoned so that this cannot happen
        if (Opened(cd) && errno == EINVAL && keepCut)
            return;
        if (outLeft < replacement.size())
            return;
        std::memcpy(out, replacement.data(), replacement.size());
        out += replacement.size();
        outLeft -= replacement.size();
        ++in;
        --inLeft;
        if (Opened(cd))
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

} // namespace

const char* EncodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::Utf16Le:
        return "UTF-16LE";
    case TextEncoding::Utf16Be:
        return "UTF-16BE";
    case TextEncoding::Gb18030:
        return "GB18030";
    case TextEncoding::Big5:
        return "Big5";
    case TextEncoding::ShiftJis:
        return "Shift_JIS";
    case TextEncoding::EucJp:
        return "EUC-JP";
    case TextEncoding::EucKr:
        return "EUC-KR";
    case TextEncoding::Windows1252:
        return "windows-1252";
    case TextEncoding::Latin1:
        return "ISO-8859-1";
    case TextEncoding::Windows1251:
        return "windows-1251";
    case TextEncoding::Koi8R:
        return "KOI8-R";
    }
    return "UTF-8";
}

std::size_t DecodeToUtf16(TextEncoding encoding, std::string_view bytes, char16_t* out) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return DecodeUtf8(bytes, out);
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
        return DecodeUtf16Units(bytes, encoding == TextEncoding::Utf16Be, out);
    case TextEncoding::Latin1: {
        // Every byte is the character of that number: no table needed.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            out[i] = static_cast<unsigned char>(bytes[i]);
        return bytes.size();
    }
    default:
        break;
    }
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    char* o = reinterpret_cast<char*>(out);
    std::size_t outLeft = bytes.size() * sizeof(char16_t);
    const std::string_view replacement(reinterpret_cast<const char*>(&kReplacement),
                                       sizeof kReplacement);
    ConvertReplacing(Converters().toUtf16(encoding), in, inLeft, o, outLeft, replacement, false);
    return static_cast<std::size_t>(o - reinterpret_cast<char*>(out)) / sizeof(char16_t);
}

void DecodeToUtf16(TextEncoding encoding, std::string_view bytes, std::u16string& out) {
    out.resize(bytes.size());
    out.resize(DecodeToUtf16(encoding, bytes, out.data()));
}

bool EncodeFromUtf8(TextEncoding encoding, std::string_view utf8, std::string& out) {
    out.clear();
    if (!IsValidUtf8(utf8))
        return false;
    if (encoding == TextEncoding::Utf8) {
        out.assign(utf8);
        return true;
    }
    const char* to = IconvName(encoding);
    if (encoding == TextEncoding::Utf16Le)
        to = "UTF-16LE";
    else if (encoding == TextEncoding::Utf16Be)
        to = "UTF-16BE";
    // The thread's descriptor of a legacy encoding serves call after call; opening one costs
    // far more than converting a keyword.
    const bool own = IconvName(encoding) == nullptr;
    const iconv_t cd = own ? Open(to, "UTF-8") : Converters().fromUtf8(encoding);
    if (!Opened(cd))
        return false;
    // A character takes at most 4 bytes in every encoding here and at least 1 in UTF-8.
    out.resize(utf8.size() * 4);
    const char* in = utf8.data();
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const bool ok =
        ::iconv(cd, const_cast<char**>(&in), &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
    if (own)
        ::iconv_close(cd);
    if (!ok) {
        out.clear();
        return false;
    }
    out.resize(out.size() - outLeft);
    return true;
}

Utf8Transcoder::Utf8Transcoder(TextEncoding encoding)
    : encoding_(encoding), utf16_(encoding == TextEncoding::Utf16Be) {
    if (const char* name = IconvName(encoding)) {
        iconv_t cd = Open("UTF-8", name);
        cd_ = Opened(cd) ? cd : nullptr;
    }
}

Utf8Transcoder::~Utf8Transcoder() {
    if (cd_)
        ::iconv_close(static_cast<iconv_t>(cd_));
}

void Utf8Transcoder::decodeLegacy(std::string_view bytes, std::string& out, bool final) {
    // A legacy character takes at most 4 bytes and becomes at most 4 bytes of UTF-8; a byte
    // replaced takes 3.
    const std::size_t base = out.size();
    out.resize(base + (bytes.size() + 1) * 4);
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    char* o = out.data() + base;
    std::size_t outLeft = out.size() - base;
    const iconv_t cd = cd_ ? static_cast<iconv_t>(cd_) : reinterpret_cast<iconv_t>(-1);
    ConvertReplacing(cd, in, inLeft, o, outLeft, kUtf8Replacement, !final);
    out.resize(static_cast<std::size_t>(o - out.data()));
    held_.assign(in, inLeft);
}

void Utf8Transcoder::decode(std::string_view bytes, std::string& out) {
    if (encoding_ == TextEncoding::Utf8) {
        out.append(bytes);
        return;
    }
    if (encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be) {
        utf16_.decode(bytes, out);
        return;
    }
    if (held_.empty()) {
        decodeLegacy(bytes, out, false);
        return;
    }
    // A character cut at the last piece's end: its bytes and the next few complete it.
    const std::size_t take = std::min<std::size_t>(bytes.size(), 4);
    std::string joined = held_ + std::string(bytes.substr(0, take));
    const std::size_t heldSize = held_.size();
    decodeLegacy(joined, out, false);
    // What of the joined bytes is left cut belongs to the rest of this piece.
    const std::size_t used = joined.size() - held_.size();
    if (used < heldSize) {
        // Still cut: the piece was shorter than the character.
        return;
    }
    const std::size_t fromPiece = used - heldSize;
    held_.clear();
    decodeLegacy(bytes.substr(fromPiece), out, false);
}

void Utf8Transcoder::finish(std::string& out) {
    if (encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be) {
        utf16_.finish(out);
        return;
    }
    if (!held_.empty()) {
        const std::string held = std::move(held_);
        held_.clear();
        decodeLegacy(held, out, true);
    }
}

} // namespace sorvane
