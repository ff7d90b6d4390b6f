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
            order_.push_back(keywords_.size());
            keywords_.push_back(Keyword{std::move(finder)});
        }
    }
    // A keyword that is no UTF-8 text is a run of bytes, which no decoded text holds: every
    // text is searched byte for byte then.
    route_.bytesOnly = bytesOnly;
    if (keywords_.size() >= 2 && keywords_.size() <= CaselessSetFinder::kMostKeywords) {
        std::vector<std::string_view> texts;
        for (const Keyword& keyword : keywords_)
            texts.push_back(keyword.finder.keyword());
        set_ = std::make_unique<CaselessSetFinder>(texts);
        if (!set_->fast())
            set_.reset();
    }
    reset(relation);
}

void KeywordScanner::reset(int relation) {
    all_ = relation == kRelationAll;
    forgetFound();
    route_.reset();
}

void KeywordScanner::forgetFound() {
    anyFound_ = emptyKeyword_;
    foundAfterAscii_ = true;
    missing_ = false;
    wholeText_ = false;
    pending_.clear();
    for (const std::size_t index : order_)
        pending_.push_back(&keywords_[index]);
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
        return pending_.empty() || anyImpossible_ || missing_;
    return anyFound_ || pending_.empty();
}

bool KeywordScanner::result() const {
    if (noKeywords_)
        return false;
    return all_ ? allFound() : anyFound();
}

void KeywordScanner::noteStart(std::string_view text, std::size_t at) {
    if (at > 0 && static_cast<unsigned char>(text[at - 1]) >= 0x80)
        foundAfterAscii_ = false;
}

void KeywordScanner::search(std::string_view text) {
    if (wholeText_ && all_ && pending_.size() >= 2) {
        searchEach(text);
        return;
    }
    if (set_ && pending_.size() >= 2) {
        searchSet(text);
        return;
    }
    const std::size_t overlap = longest_ - 1;
    for (std::size_t start = 0; start < text.size(); start += kBlockSize) {
        // Each block reaches `overlap` bytes into the next, so every place a keyword can start
        // in the block is tried with all its bytes.
        std::string_view block = text.substr(start, kBlockSize + overlap);
        for (auto it = pending_.begin(); it != pending_.end();) {
            const std::size_t at = (*it)->finder.find(block);
            if (at != CaselessFinder::kNotFound) {
                noteStart(text, start + at);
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

void KeywordScanner::searchSet(std::string_view text) {
    std::uint64_t wanted = 0;
    for (const Keyword* keyword : pending_)
        wanted |= std::uint64_t{1} << (keyword - keywords_.data());
    const auto found = [this, text](const Keyword* keyword, std::size_t at) {
        noteStart(text, at);
        anyFound_ = true;
        pending_.erase(std::find(pending_.begin(), pending_.end(), keyword));
    };
    std::size_t cursor = 0;
    while (wanted != 0) {
        if ((wanted & (wanted - 1)) == 0) {
            // One keyword left: its own search is faster, from where it may still begin.
            const auto index = static_cast<std::size_t>(__builtin_ctzll(wanted));
            const CaselessFinder& finder = keywords_[index].finder;
            const std::size_t from = cursor > finder.size() ? cursor - finder.size() : 0;
            const std::size_t start = std::min(from, text.size());
            const std::size_t at = finder.find(text.substr(start));
            if (at != CaselessFinder::kNotFound)
                found(&keywords_[index], start + at);
            return;
        }
        const std::size_t index = set_->find(text, cursor, wanted);
        if (index == CaselessSetFinder::kNone)
            return;
        wanted &= ~(std::uint64_t{1} << index);
        found(&keywords_[index], cursor);
        if (decided())
            return;
    }
}

void KeywordScanner::searchEach(std::string_view text) {
    // Most texts lack some keyword: one search of the text for it settles them, where the
    // search for all at once would take about two.
    for (auto it = pending_.begin(); it != pending_.end();) {
        const Keyword* keyword = *it;
        const std::size_t at = keyword->finder.find(text);
        if (at == CaselessFinder::kNotFound) {
            missing_ = true;
            const auto index = static_cast<std::size_t>(keyword - keywords_.data());
            const auto place = std::find(order_.begin(), order_.end(), index);
            std::rotate(order_.begin(), place, place + 1);
            return;
        }
        noteStart(text, at);
        anyFound_ = true;
        it = pending_.erase(it);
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
