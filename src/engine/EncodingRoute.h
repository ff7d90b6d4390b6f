#pragma once
// How a text reaches the keyword search: byte for byte while nothing says it is in another
// encoding than UTF-8, decoded into UTF-8 once its first bytes show it is.
//
// The search of UTF-8 text costs nothing more: the route looks at a text only when it has to.
//   - Zero bytes among the first 4 KiB: it may be UTF-16 without a mark.
//   - Keywords that are not all ASCII: a file in another encoding holds them in a form no byte
//     search finds, so the text's validity as UTF-8 is followed, and the first byte no UTF-8 text
//     holds calls for a verdict.
//   - ASCII keywords alone: every encoding here writes them as their ASCII bytes, but in a
//     double-byte encoding those bytes may be the second byte of a character ("ア" is 83 41 in
//     Shift_JIS). A keyword found calls for a verdict, unless the text so far is valid UTF-8.
// The verdict (DetectEncoding) is taken on the text's first kDetectionSample bytes, or on the
// piece at hand when the text came in large pieces and is past its start. Text the verdict
// depends on is held until there is enough of it, or until the text ends.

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
        Open,    // searched as bytes, the encoding not told yet
        Holding, // text kept until the verdict
        Bytes,   // UTF-8 or binary: searched as bytes from here on
        Decoded, // in another encoding: decoded into UTF-8, then searched
    };
    // Zero bytes before this offset call for the UTF-16 test.
    static constexpr std::uint64_t kZeroWindow = 4096;

    Mode mode = Mode::Open;
    bool watchValidity = false; // some keyword is not ASCII
    bool bytesOnly = false;     // some keyword is not valid UTF-8: no text is decoded
    std::uint64_t expected = 0; // the text's length when known, else 0
    std::uint64_t offset = 0;   // bytes of the text seen so far
    // The text from its start, while it fits in kDetectionSample and came in pieces that do not
    // stand for it on their own.
    std::string history;
    bool historyComplete = true; // history holds every byte seen so far
    // Text kept for the verdict: from the start (`heldFromStart`) or from a piece past it; its
    // first `heldSearched` bytes were searched as bytes already.
    std::string held;
    bool heldFromStart = false;
    std::size_t heldSearched = 0;
    Utf8Validity validity;
    std::unique_ptr<Utf8Transcoder> transcoder;
    std::string decoded;

    void reset() {
        mode = bytesOnly ? Mode::Bytes : Mode::Open;
        expected = 0;
        offset = 0;
        history.clear();
        historyComplete = true;
        held.clear();
        heldFromStart = false;
        heldSearched = 0;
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
