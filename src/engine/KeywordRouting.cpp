// The way of a text to the keyword search: as bytes, held for the verdict on its encoding, or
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

bool KeywordScanner::text(std::string_view piece) {
    switch (route_.mode) {
    case Mode::Bytes:
        return scan(piece);
    case Mode::Decoded:
        return scan(route_.decode(piece));
    case Mode::Holding:
        route_.held.append(piece);
        route_.offset += piece.size();
        if (route_.held.size() < kDetectionSample &&
            (route_.expected == 0 || route_.offset < route_.expected))
            return true;
        return settle(route_.held, route_.heldFromStart, route_.heldSearched,
                      route_.offset == route_.expected);
    case Mode::Open:
        break;
    }
    return routeOpen(piece);
}

bool KeywordScanner::routeOpen(std::string_view piece) {
    if (decided())
        return false;
    EncodingRoute& route = route_;
    const std::uint64_t before = route.offset;
    route.offset += piece.size();
    // A first piece that is the whole text, or holds the whole sample, stands for the text's
    // start on its own; smaller pieces are kept until the sample is full.
    if (before == 0 && (piece.size() == route.expected || piece.size() >= kDetectionSample)) {
        route.historyComplete = false;
    } else if (route.historyComplete) {
        if (route.history.size() + piece.size() <= kDetectionSample) {
            route.history.append(piece);
        } else {
            route.historyComplete = false;
            route.history.clear();
        }
    }
    bool verdict = false;
    if (before < EncodingRoute::kZeroWindow)
        verdict = HoldsZero(piece.substr(0, EncodingRoute::kZeroWindow - before));
    if (route.watchValidity) {
        route.validity.feed(piece);
        verdict = verdict || route.validity.invalid();
    }
    if (verdict)
        return callVerdict(piece, false, false);
    const std::size_t pendingBefore = pending_.size();
    const bool anyBefore = anyFound_;
    const bool more = scan(piece);
    const bool found = pending_.size() != pendingBefore || anyFound_ != anyBefore;
    // With keywords not all ASCII the validity is followed: what was found so far was found in
    // valid UTF-8 and stands.
    if (!found || route.watchValidity)
        return more;
    return callVerdict(piece, true, true);
}

bool KeywordScanner::callVerdict(std::string_view piece, bool searched, bool found) {
    EncodingRoute& route = route_;
    // The sample: the text from its start when it is at hand, else this piece.
    std::string_view sample = piece;
    bool fromStart = route.offset == piece.size();
    std::size_t searchedBytes = searched ? piece.size() : 0;
    const bool historyAll = route.historyComplete && route.history.size() == route.offset;
    if (historyAll) {
        sample = route.history;
        fromStart = true;
        searchedBytes = route.history.size() - (searched ? 0 : piece.size());
    }
    const bool whole = route.expected != 0 && route.offset == route.expected;
    // A keyword found in text that is valid UTF-8 so far stands, once enough of the text is seen
    // to rule out UTF-16: in a few hundred bytes of it some unit is ASCII (a zero byte) or leaves
    // UTF-8 (a byte 80-9F of a Hanzi without a lead before it).
    constexpr std::size_t kEnoughForUtf16 = 256;
    if (found &&
        (whole || sample.size() >= kEnoughForUtf16 || route.offset >= EncodingRoute::kZeroWindow)) {
        Utf8Validity validity;
        validity.feed(sample);
        if (!validity.invalid()) {
            route.mode = Mode::Bytes;
            route.history.clear();
            return !decided();
        }
    }
    if (sample.size() >= kDetectionSample || whole || (!historyAll && !fromStart))
        return settle(sample, fromStart, searchedBytes, whole);
    // Too little text to tell: keep it until there is enough, or the text ends.
    route.held.assign(sample);
    route.heldFromStart = fromStart;
    route.heldSearched = searchedBytes;
    route.mode = Mode::Holding;
    route.history.clear();
    return true;
}

bool KeywordScanner::settle(std::string_view text, bool fromStart, std::size_t searched,
                            bool wholeText) {
    EncodingRoute& route = route_;
    const EncodingGuess guess = DetectEncoding(text, wholeText, fromStart);
    // `text` may be the held text: what is searched below is taken out of it first.
    std::string rest;
    if (guess.encoding == TextEncoding::Utf8) {
        route.mode = Mode::Bytes;
        rest.assign(text.substr(std::min(searched, text.size())));
        route.held.clear();
        route.history.clear();
        return rest.empty() ? !decided() : scan(rest);
    }
    // Another encoding: what was searched as bytes is searched again, decoded. Keywords found
    // before this text began were found in valid UTF-8 and stand.
    if (fromStart || searched > 0)
        forgetFound();
    carry_.clear();
    route.mode = Mode::Decoded;
    route.transcoder = std::make_unique<Utf8Transcoder>(guess.encoding);
    rest.assign(text.substr(fromStart ? std::min(guess.markSize, text.size()) : 0));
    route.held.clear();
    route.history.clear();
    return scan(route.decode(rest));
}

void KeywordScanner::end() {
    EncodingRoute& route = route_;
    if (route.mode == Mode::Holding) {
        const std::string held = std::move(route.held);
        route.held.clear();
        settle(held, route.heldFromStart, route.heldSearched, true);
    }
    if (route.mode == Mode::Decoded && route.transcoder && !decided()) {
        route.decoded.clear();
        route.transcoder->finish(route.decoded);
        if (!route.decoded.empty()) {
            const std::string last = std::move(route.decoded);
            scan(last);
        }
    }
}

} // namespace sorvane
