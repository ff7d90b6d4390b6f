#pragma once
// The keyword test of one file's content.

#include "engine/CaselessSearch.h"
#include "engine/ContentReading.h"
#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// Relation values are the item indices of the relation box: 0 = every keyword ("与"),
// 1 = one keyword is enough ("或"); any other value behaves like 1 but visits every keyword.
inline constexpr int kRelationAll = 0;
inline constexpr int kRelationAny = 1;

// True when `text`, folded by the ASCII-only lowercase rule, satisfies the keywords (already
// lowercased, searched byte for byte, blanks included). An empty keyword list gives false; an
// empty keyword counts as found, even in an empty text.
bool MatchKeywords(std::string_view text, int relation, const TextList& keywords);

// The same test over the content of the file at `path` (UTF-16 with a mark converted to UTF-8,
// anything else byte for byte), read in pieces so memory does not grow with the file. A file that
// cannot be read has empty content. Calls hooks.pump() between pieces and gives up (false) when
// hooks.stopRequested(). Reading ends as soon as the result is settled.
bool MatchFileKeywords(const std::string& path, int relation, const TextList& keywords,
                       SearchHooks& hooks);

// MatchFileKeywords reading at most `pieceSize` bytes at a time.
bool MatchFileKeywordsInPieces(const std::string& path, int relation, const TextList& keywords,
                               SearchHooks& hooks, std::size_t pieceSize);

// The keyword test over a text that arrives piece by piece: an occurrence that spans pieces is
// found, and the result is the one MatchKeywords gives for the whole text.
class KeywordScanner final : public TextSink {
public:
    // `keywords` is read only here.
    KeywordScanner(int relation, const TextList& keywords);

    bool text(std::string_view piece) override;
    bool zeros(std::uint64_t count) override;

    // True once no further text can change the result.
    bool decided() const;
    // The result for the text seen so far, taken as the whole text.
    bool result() const;
    // Whatever the relation: whether one keyword, and whether every keyword, occurs in the text
    // seen so far (an empty keyword counts as found from the start).
    bool anyFound() const { return anyFound_; }
    bool allFound() const { return !noKeywords_ && pending_.empty() && !anyImpossible_; }

private:
    bool all_;
    bool noKeywords_;
    bool anyFound_ = false;
    bool anyImpossible_ = false;
    std::vector<CaselessFinder> pending_; // not found yet, each able to occur
    std::size_t longest_ = 0;
    std::string carry_;    // the text's last (longest_ - 1) bytes, for occurrences across pieces
    std::string junction_; // carry_ + the start of the next piece

    void search(std::string_view text);
    void keepTail(std::string_view piece);
};

} // namespace sorvane
