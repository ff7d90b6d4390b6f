#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// How a text reaches the keyword search: byte for byte when it is UTF-8 (or binary), decoded into
// UTF-8 when its first kDetectionSample bytes show another encoding (DetectEncoding).
//
// The search of UTF-8 text pays nearly nothing for it. A text whose first piece is the whole
// text or holds the whole sample (every file, read in pieces of 1 MiB) is judged only when
// something calls for it:
//   - zero bytes among its first 512 bytes: it may be UTF-16 without a mark;
//   - keywords that are not all ASCII, and a byte no UTF-8 text holds: a file in another
//     encoding holds them in a form no byte search finds (a first piece of plain ASCII leaves
//     the question to the first other bytes: a log that turns Chinese late);
//   - ASCII keywords alone, and one found in the first piece: every encoding here writes them
//     as their ASCII bytes, but in a double-byte encoding those may be the second byte of a
//     character ("ア" is 83 41 in Shift_JIS). Found only past the first piece, they stand.
// Smaller pieces of a longer text are held, unsearched, until the sample is complete or the text
// ends, so a text gives one result however it is cut.

#include "engine/EncodingDetection.h"
#include "engine/Gb18030.h"
#include "engine/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sorvane {

struct EncodingRoute {
    enum class Mode {
        Open,    // nothing seen yet
        Holding, // text kept, unsearched, until the verdict
        Bytes,   // UTF-8 or binary: searched as bytes
        // Searched as bytes after a start of plain ASCII, while its validity as UTF-8 is
        // followed: keywords not in ASCII wait for the first other bytes to tell the encoding.
        Watching,
        Decoded, // in another encoding: decoded into UTF-8, then searched
    };
    // Zero bytes before this offset call for the UTF-16 test.
    static constexpr std::size_t kZeroWindow = 512;

    Mode mode = Mode::Open;
    bool watchValidity = false; // some keyword is not ASCII
    bool bytesOnly = false;     // some keyword is not valid UTF-8: no text is decoded
    std::uint64_t expected = 0; // the text's length when known, else 0
    std::uint64_t offset = 0;   // bytes of the text seen so far
    std::string held;           // the text from its start, while Holding
    bool heldLate = false;      // held from the first bytes not UTF-8 after an ASCII start
    Utf8Validity validity;      // while Watching
    std::unique_ptr<Utf8Transcoder> transcoder;
    std::string decoded;

    void reset() {
        mode = bytesOnly ? Mode::Bytes : Mode::Open;
        expected = 0;
        offset = 0;
        held.clear();
        heldLate = false;
        validity = Utf8Validity();
        transcoder.reset();
    }

    // Decodes the next bytes into `decoded` and returns it.
    std::string_view decode(std::string_view bytes) {
        decoded.clear();
        transcoder->decode(bytes, decoded);
        return decoded;
    }
};

} // namespace sorvane
