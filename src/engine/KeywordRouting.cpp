// The way of a text to the keyword search: held for the verdict on its encoding, as bytes, or
// decoded (EncodingRoute.h).

#include "engine/KeywordMatching.h"

#include <algorithm>
#include <cstring>

namespace sorvane {
namespace {

using Mode = EncodingRoute::Mode;

bool HoldsZero(std::string_view bytes) {
    return std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

bool IsAsciiText(std::string_view bytes) {
    // Eight bytes at a time: the compiler turns the loop into wide compares.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char any = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        any |= p[i];
    return any < 0x80;
}

} // namespace

void KeywordScanner::expect(std::uint64_t size) {
    if (route_.offset == 0)
        route_.expected = size;
}

bool KeywordScanner::text(std::string_view piece) {
    EncodingRoute& route = route_;
    switch (route.mode) {
    case Mode::Bytes:
        return scan(piece);
    case Mode::Decoded:
        return scan(route.decode(piece));
    case Mode::Holding:
        route.held.append(piece);
        route.offset += piece.size();
        if (route.held.size() < kDetectionSample && route.offset != route.expected)
            return true;
        return settle(route.held, 0, route.offset == route.expected);
    case Mode::Open:
        break;
    }
    return routeFirst(piece);
}

bool KeywordScanner::routeFirst(std::string_view piece) {
    EncodingRoute& route = route_;
    if (decided())
        return false;
    route.offset = piece.size();
    const bool whole = piece.size() == route.expected;
    if (piece.size() >= kDetectionSample) {
        // The whole sample at hand: judged now, a start of plain ASCII at a glance.
        const std::string_view sample = piece.substr(0, kDetectionSample);
        if (!HoldsZero(sample.substr(0, EncodingRoute::kZeroWindow)) && IsAsciiText(sample)) {
            route.mode = Mode::Bytes;
            return scan(piece);
        }
        return settle(piece, 0, whole);
    }
    if (!whole) {
        // The start of a text that comes in small pieces: kept until the sample is complete.
        route.mode = Mode::Holding;
        route.held.assign(piece);
        return true;
    }
    // The whole text, smaller than the sample: judged when something calls for it.
    if (HoldsZero(piece.substr(0, EncodingRoute::kZeroWindow)) ||
        (route.watchValidity && !IsValidUtf8(piece)))
        return settle(piece, 0, true);
    const std::size_t pendingBefore = pending_.size();
    const bool anyBefore = anyFound_;
    const bool more = scan(piece);
    const bool found = pending_.size() != pendingBefore || anyFound_ != anyBefore;
    if (!found || route.watchValidity) {
        route.mode = Mode::Bytes;
        return more;
    }
    return settle(piece, piece.size(), true);
}

bool KeywordScanner::settle(std::string_view text, std::size_t searched, bool wholeText) {
    EncodingRoute& route = route_;
    const EncodingGuess guess = DetectEncoding(text, wholeText);
    // `text` may be the held text: what is searched below is taken out of it first.
    std::string rest;
    if (guess.encoding == TextEncoding::Utf8) {
        route.mode = Mode::Bytes;
        // What was searched as bytes stands.
        if (searched >= text.size()) {
            route.held.clear();
            return !decided();
        }
        rest.assign(text.substr(searched));
        route.held.clear();
        return scan(rest);
    }
    // Another encoding: the text from its start again, decoded.
    forgetFound();
    route.mode = Mode::Decoded;
    route.transcoder = std::make_unique<Utf8Transcoder>(guess.encoding);
    rest.assign(text.substr(std::min(guess.markSize, text.size())));
    route.held.clear();
    return scan(route.decode(rest));
}

void KeywordScanner::end() {
    EncodingRoute& route = route_;
    if (route.mode == Mode::Holding) {
        const std::string held = std::move(route.held);
        route.held.clear();
        settle(held, 0, true);
    }
    if (route.mode == Mode::Decoded && !decided()) {
        route.decoded.clear();
        route.transcoder->finish(route.decoded);
        if (!route.decoded.empty()) {
            const std::string last = std::move(route.decoded);
            scan(last);
        }
    }
}

} // namespace sorvane
