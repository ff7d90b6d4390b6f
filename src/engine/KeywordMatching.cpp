#include "engine/KeywordMatching.h"

#include <algorithm>

namespace sorvane {
namespace {

// A piece is searched in blocks of this size, each keyword in turn, so the block stays in the
// processor's cache while every keyword goes over it.
constexpr std::size_t kBlockSize = std::size_t{64} << 10;

} // namespace

bool MatchKeywords(std::string_view text, int relation, const TextList& keywords) {
    bool anyFound = false;
    for (const std::string& keyword : keywords) {
        if (CaselessFinder(keyword).occursIn(text)) {
            anyFound = true;
            if (relation == kRelationAny)
                return true;
        } else if (relation == kRelationAll) {
            return false;
        }
    }
    return anyFound;
}

KeywordScanner::KeywordScanner(int relation, const TextList& keywords)
    : all_(relation == kRelationAll), noKeywords_(keywords.empty()) {
    for (const std::string& keyword : keywords) {
        CaselessFinder finder(keyword);
        if (!finder.possible())
            anyImpossible_ = true;
        else if (keyword.empty())
            anyFound_ = true;
        else {
            longest_ = std::max(longest_, keyword.size());
            pending_.push_back(std::move(finder));
        }
    }
}

bool KeywordScanner::decided() const {
    if (noKeywords_)
        return true;
    if (all_)
        return pending_.empty() || anyImpossible_;
    return anyFound_ || pending_.empty();
}

bool KeywordScanner::result() const {
    if (noKeywords_)
        return false;
    if (all_)
        return pending_.empty() && !anyImpossible_;
    return anyFound_;
}

void KeywordScanner::search(std::string_view text) {
    const std::size_t overlap = longest_ - 1;
    for (std::size_t start = 0; start < text.size(); start += kBlockSize) {
        // Each block reaches `overlap` bytes into the next, so every place a keyword can start
        // in the block is tried with all its bytes.
        std::string_view block = text.substr(start, kBlockSize + overlap);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->occursIn(block)) {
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

bool KeywordScanner::text(std::string_view piece) {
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
    // After `longest_` zero bytes nothing changes: every keyword made of zero bytes has been
    // tried, and the carried tail is all zero bytes whatever the length of the run.
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, longest_));
    return text(std::string(n, '\0'));
}

bool MatchFileKeywordsInPieces(const std::string& path, int relation, const TextList& keywords,
                               SearchHooks& hooks, std::size_t pieceSize) {
    KeywordScanner scanner(relation, keywords);
    if (scanner.decided())
        return scanner.result();
    if (ReadFileText(path, scanner, hooks, pieceSize) == ReadOutcome::Stopped)
        return false;
    return scanner.result();
}

bool MatchFileKeywords(const std::string& path, int relation, const TextList& keywords,
                       SearchHooks& hooks) {
    return MatchFileKeywordsInPieces(path, relation, keywords, hooks, kTextPieceSize);
}

} // namespace sorvane
