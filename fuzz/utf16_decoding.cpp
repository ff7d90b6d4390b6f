// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 decoding in pieces against a decoder of the whole text written plainly: the pieces may
// end anywhere, runs of zero bytes may come through decodeZeros, and the result is always the
// same well-formed UTF-8.

#include "FuzzSupport.h"
#include "engine/Utf16Decoding.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using namespace sorvane;

namespace {

// Encodes one code point in its shortest UTF-8 form: 1 byte below 0x80, 2 below 0x800, 3 below
// 0x10000, else 4; U+20AC gives E2 82 AC. ReferenceDecode never passes a surrogate here.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Pairs bytes into units in the given order, ignoring a last odd byte. A high surrogate followed
// by a low one becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
// Any surrogate left unpaired becomes U+FFFD.
std::string ReferenceDecode(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00), out);
            ++i;
        } else if (high || low) {
            AppendUtf8(0xFFFD, out);
        } else {
            AppendUtf8(u, out);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool bigEndian = input.ConsumeBool();
    Utf16Decoder decoder(bigEndian);
    std::string whole; // every byte the decoder was given, zero runs written out
    std::string out;
    while (input.remaining_bytes() > 0) {
        // About one step in eight sends a run of zero bytes; its count may be odd or zero, so a
        // run can split a unit with the pieces around it.
        if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
            const auto zeros = input.ConsumeIntegralInRange<std::uint64_t>(0, 70);
            whole.append(zeros, '\0');
            // decodeZeros returns a count of zero units that the caller then appends as NUL bytes,
            // the UTF-8 of U+0000.
            const std::uint64_t units = decoder.decodeZeros(zeros, out);
            out.append(units, '\0');
        } else {
            const std::string piece = input.ConsumeRandomLengthString(40);
            whole += piece;
            decoder.decode(piece, out);
        }
    }
    // After finish, the comparison demands what the reference gives at the end: U+FFFD for an
    // unpaired high surrogate and nothing for an odd last byte.
    decoder.finish(out);
    Check(IsWellFormedUtf8(out), "decoded text is no well-formed UTF-8");
    Check(out == ReferenceDecode(whole, bigEndian), "pieces decode differently from the whole");
    return 0;
}
