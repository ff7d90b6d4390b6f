// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/KeywordMatching.h"

#include <algorithm>

namespace sorvane {
namespace {

// A piece is searched in blocks of this size, each keyword in turn, so the block stays in the
// processor's cache while every keyword goes over it.
constexpr std::size_t kBlockSize = std::size_t{64} << 10;

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool MatchKeywords(std::string_view text, int relation, const TextList& keywords) {
    KeywordScanner scanner(relation, keywords);
    scanner.expect(text.size());
    if (!scanner.decided() && scanner.text(text))
        scanner.end();
    return scanner.result();
}

KeywordScanner::KeywordScanner(int relation, const TextList& keywords)
    : all_(relation == kRelationAll), noKeywords_(keywords.empty()) {
    keywords_.reserve(keywords.size());
    bool bytesOnly = false;
    for (const std::string& keyword : keywords) {
        CaselessFinder finder(keyword);
        if (!finder.possible()) {
            anyImpossible_ = true;
        } else if (keyword.empty()) {
            emptyKeyword_ = true;
        } else {
            longest_ = std::max(longest_, keyword.size());
            route_.watchValidity = route_.watchValidity || !IsAscii(keyword);
            bytesOnly = bytesOnly || !IsValidUtf8(keyword);
            keywords_.push_back(Keyword{std::move(finder)});
        }
    }
    // A keyword that is no UTF-8 text is a run of bytes, which no decoded text holds: every
    // text is searched byte for byte then.
    route_.bytesOnly = bytesOnly;
    reset(relation);
}

void KeywordScanner::reset(int relation) {
    all_ = relation == kRelationAll;
    forgetFound();
    route_.reset();
}

void KeywordScanner::forgetFound() {
    anyFound_ = emptyKeyword_;
    pending_.clear();
    for (const Keyword& keyword : keywords_)
        pending_.push_back(&keyword);
    carry_.clear();
}

bool KeywordScanner::anyFound() const {
    return anyFound_;
}

bool KeywordScanner::allFound() const {
    return !noKeywords_ && !anyImpossible_ && pending_.empty();
}

bool KeywordScanner::decided() const {
    if (noKeywords_)
        return true;
    // Text held for the verdict on its encoding may still undo what was found in it.
    if (route_.mode == EncodingRoute::Mode::Holding)
        return false;
    if (all_)
        return pending_.empty() || anyImpossible_;
    return anyFound_ || pending_.empty();
}

bool KeywordScanner::result() const {
    if (noKeywords_)
        return false;
    return all_ ? allFound() : anyFound();
}

void KeywordScanner::search(std::string_view text) {
    const std::size_t overlap = longest_ - 1;
    for (std::size_t start = 0; start < text.size(); start += kBlockSize) {
        // Each block reaches `overlap` bytes into the next, so every place a keyword can start
        // in the block is tried with all its bytes.
        std::string_view block = text.substr(start, kBlockSize + overlap);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if ((*it)->finder.occursIn(block)) {
                anyFound_ = true;
                it = pending_.erase(it);
                if (decided())
                    return;
            } else {
                ++it;
            }
        }
        if (start + kBlockSize + overlap >= text.size())
            break;
    }
}

void KeywordScanner::keepTail(std::string_view piece) {
    const std::size_t keep = longest_ - 1;
    if (piece.size() >= keep) {
        carry_.assign(piece.substr(piece.size() - keep));
    } else {
        carry_.append(piece);
        if (carry_.size() > keep)
            carry_.erase(0, carry_.size() - keep);
    }
}

bool KeywordScanner::scan(std::string_view piece) {
    if (decided())
        return false;
    if (!carry_.empty()) {
        // Occurrences that begin in the text before this piece and end in it.
        junction_.assign(carry_);
        junction_.append(piece.substr(0, longest_ - 1));
        search(junction_);
    }
    if (!decided())
        search(piece);
    keepTail(piece);
    return !decided();
}

bool KeywordScanner::zeros(std::uint64_t count) {
    // After this many zero bytes nothing changes: every keyword made of zero bytes has been
    // tried and the carried tail is all zero bytes, whatever the length of the run. While the
    // encoding is not told, the route sees as many as the whole text would show its detection.
    std::uint64_t enough = std::max<std::size_t>(longest_, 1);
    if (route_.mode == EncodingRoute::Mode::Open || route_.mode == EncodingRoute::Mode::Holding)
        enough = std::max<std::uint64_t>(enough, kDetectionSample);
    if (route_.mode == EncodingRoute::Mode::Decoded) {
        // Decoded text: every zero byte goes through the decoder (UTF-16 pairs them).
        while (count > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, 4096));
            if (!text(std::string(n, '\0')))
                return false;
            count -= n;
            if (count > 2 * enough + 4096)
                count = 2 * enough + (count % 2);
        }
        return true;
    }
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, enough));
    return text(std::string(n, '\0'));
}

bool MatchFileKeywordsWith(KeywordScanner& scanner, const std::string& path, SearchHooks& hooks,
                           std::size_t pieceSize, platform::NearbyOpener* opener, int* error,
                           platform::Listed listed, DocumentReading documents) {
    if (scanner.decided()) {
        if (error)
            *error = 0;
        return scanner.result();
    }
    const ReadOutcome outcome =
        opener ? ReadFileText(*opener, path, scanner, hooks, pieceSize, error, listed, documents)
               : ReadFileText(path, scanner, hooks, pieceSize, error, documents);
    return outcome != ReadOutcome::Stopped && scanner.result();
}

bool MatchFileKeywordsInPieces(const std::string& path, int relation, const TextList& keywords,
                               SearchHooks& hooks, std::size_t pieceSize, int* error) {
    KeywordScanner scanner(relation, keywords);
    return MatchFileKeywordsWith(scanner, path, hooks, pieceSize, nullptr, error);
}

bool MatchFileKeywords(const std::string& path, int relation, const TextList& keywords,
                       SearchHooks& hooks, int* error) {
    return MatchFileKeywordsInPieces(path, relation, keywords, hooks, kTextPieceSize, error);
}

} // namespace sorvane
