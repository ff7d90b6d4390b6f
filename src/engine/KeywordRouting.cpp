// SPDX-License-Identifier: GPL-3.0-or-later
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

} // namespace

void KeywordScanner::expect(std::uint64_t size) {
    if (route_.offset == 0)
        route_.expected = size;
}

void KeywordScanner::utf8() {
    if (route_.mode == Mode::Open)
        route_.mode = Mode::Bytes;
}

bool KeywordScanner::text(std::string_view piece) {
    EncodingRoute& route = route_;
    switch (route.mode) {
    case Mode::Bytes:
        return scan(piece);
    case Mode::Decoded:
        return scan(route.decode(piece));
    case Mode::Watching: {
        route.validity.feed(piece);
        route.offset += piece.size();
        if (!route.validity.invalid())
            return scan(piece);
        // Not UTF-8 from here: this piece and what follows, up to a sample, tell the encoding.
        const bool ended = route.offset == route.expected;
        if (piece.size() - LateSampleStart(piece) >= kDetectionSample || ended)
            return settleLate(piece, ended);
        route.mode = Mode::Holding;
        route.heldLate = true;
        route.held.assign(piece);
        return true;
    }
    case Mode::Holding:
        route.held.append(piece);
        route.offset += piece.size();
        if (route.held.size() < kDetectionSample && route.offset != route.expected)
            return true;
        if (route.heldLate)
            return settleLate(route.held, route.offset == route.expected);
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
    if (!whole && piece.size() < kDetectionSample) {
        // The start of a text that comes in small pieces: kept until the sample is complete.
        route.mode = Mode::Holding;
        route.held.assign(piece);
        return true;
    }
    const bool zeros = HoldsZero(piece.substr(0, EncodingRoute::kZeroWindow));
    if (route.watchValidity) {
        if (piece.size() >= kDetectionSample) {
            // A start of plain ASCII tells nothing yet: the first other bytes will.
            if (!zeros && IsAsciiText(piece.substr(0, kDetectionSample))) {
                route.mode = Mode::Watching;
                route.offset = 0;
                return text(piece);
            }
            return settle(piece, 0, whole);
        }
        if (zeros || !IsValidUtf8(piece))
            return settle(piece, 0, true);
        route.mode = Mode::Bytes;
        return scan(piece);
    }
    // ASCII keywords alone: only zero bytes near the start, or a keyword found, call for the
    // verdict (on the sample at the piece's start).
    if (zeros)
        return settle(piece, 0, whole);
    const std::size_t pendingBefore = pending_.size();
    const bool anyBefore = anyFound_;
    wholeText_ = whole;
    const bool more = scan(piece);
    wholeText_ = false;
    if (pending_.size() == pendingBefore && anyFound_ == anyBefore) {
        route.mode = Mode::Bytes;
        return more;
    }
    // Keywords that begin characters in every encoding stand whatever the verdict, and a verdict
    // can only take occurrences of ASCII keywords away: none is needed once the result is settled
    // or the whole text was searched.
    if ((decided() || whole) && foundAfterAscii_) {
        route.mode = Mode::Bytes;
        return more;
    }
    return settle(piece, piece.size(), whole);
}

bool KeywordScanner::settle(std::string_view text, std::size_t searched, bool wholeText) {
    EncodingRoute& route = route_;
    const EncodingGuess guess = DetectEncoding(text, wholeText);
    // `text` may be the held text: what is searched below is taken out of it first.
    std::string rest;
    if (guess.encoding == TextEncoding::Utf8) {
        // A plain ASCII start of a longer text tells nothing yet of the keywords not in ASCII.
        const bool watch = route.watchValidity && !wholeText && !guess.binary &&
                           IsAsciiText(text.substr(0, kDetectionSample));
        route.mode = watch ? Mode::Watching : Mode::Bytes;
        // What was searched as bytes stands.
        if (searched >= text.size()) {
            route.held.clear();
            return !decided();
        }
        rest.assign(text.substr(searched));
        route.held.clear();
        if (!watch)
            return scan(rest);
        route.offset -= rest.size(); // the Watching step counts it again
        return KeywordScanner::text(rest);
    }
    // Another encoding: the text from its start again, decoded.
    forgetFound();
    route.mode = Mode::Decoded;
    route.transcoder = std::make_unique<Utf8Transcoder>(guess.encoding);
    rest.assign(text.substr(std::min(guess.markSize, text.size())));
    route.held.clear();
    return scan(route.decode(rest));
}

bool KeywordScanner::settleLate(std::string_view text, bool wholeText) {
    EncodingRoute& route = route_;
    const EncodingGuess guess =
        DetectEncoding(text.substr(LateSampleStart(text)), wholeText, false);
    // `text` may be the held text: what is searched below is taken out of it first.
    std::string rest(text);
    route.held.clear();
    route.heldLate = false;
    if (guess.encoding == TextEncoding::Utf8 || UnitSize(guess.encoding) != 1) {
        route.mode = Mode::Bytes;
        return scan(rest);
    }
    // What was found before stands; from this text on it is decoded.
    carry_.clear();
    route.mode = Mode::Decoded;
    route.transcoder = std::make_unique<Utf8Transcoder>(guess.encoding);
    return scan(route.decode(rest));
}

void KeywordScanner::end() {
    EncodingRoute& route = route_;
    if (route.mode == Mode::Holding) {
        const std::string held = std::move(route.held);
        route.held.clear();
        if (route.heldLate)
            settleLate(held, true);
        else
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
