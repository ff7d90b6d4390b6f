#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The keyword test of one file's content.

#include "engine/CaselessSearch.h"
#include "engine/CaselessSetSearch.h"
#include "engine/ContentReading.h"
#include "engine/Gb18030.h"
#include "engine/SearchHooks.h"
#include "engine/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
//
// A keyword occurs when its UTF-8 bytes occur, or when the whole text is not valid UTF-8 and the
// keyword's GB18030 bytes occur where a GB18030 character starts (Chinese files written on systems
// whose narrow text is GBK). So a valid UTF-8 text is searched in UTF-8 only, "形" is found in
// neither encoding of "中文", and ASCII keywords, the same in both, are searched once.
bool MatchKeywords(std::string_view text, int relation, const TextList& keywords);

// The same test over the content of the file at `path` (UTF-16 with a mark converted to UTF-8,
// anything else byte for byte, its validity as UTF-8 decided over the whole file), read in pieces
// so memory does not grow with the file. A file that cannot be read has empty content. Calls
// gives up (false) between pieces when hooks.stopRequested(). Reading ends as soon as the result
// is settled. When `error` is given it is set as ReadFileText sets it: 0, or the errno that kept
// the file from being read (0 too when the keywords settled the result without reading).
bool MatchFileKeywords(const std::string& path, int relation, const TextList& keywords,
                       SearchHooks& hooks, int* error = nullptr);

// MatchFileKeywords reading at most `pieceSize` bytes at a time.
bool MatchFileKeywordsInPieces(const std::string& path, int relation, const TextList& keywords,
                               SearchHooks& hooks, std::size_t pieceSize, int* error = nullptr);

class KeywordScanner;

// The same test with `scanner`, prepared by the caller and reset for this file, opening the file
// through `opener` when one is given, by the route `listed` allows; a document is tested on its
// text when `documents` says so.
bool MatchFileKeywordsWith(KeywordScanner& scanner, const std::string& path, SearchHooks& hooks,
                           std::size_t pieceSize, platform::NearbyOpener* opener = nullptr,
                           int* error = nullptr,
                           platform::Listed listed = platform::Listed::Unknown,
                           DocumentReading documents = {});

// The keyword test over a text that arrives piece by piece: an occurrence that spans pieces is
// found, and the result is the one MatchKeywords gives for the whole text.
class KeywordScanner final : public TextSink {
public:
    // `keywords` is read only here.
    KeywordScanner(int relation, const TextList& keywords);
    KeywordScanner(const KeywordScanner&) = delete;
    KeywordScanner& operator=(const KeywordScanner&) = delete;

    // Back to the start of a new text, under `relation`: what the keywords need is prepared once
    // and serves every file.
    void reset(int relation);

    bool text(std::string_view piece) override;
    bool zeros(std::uint64_t count) override;

    // True once no further text can change the result.
    bool decided() const;
    // The result for the text seen so far, taken as the whole text.
    bool result() const;
    // Whatever the relation: whether one keyword, and whether every keyword, occurs in the text
    // seen so far, taken as the whole text (an empty keyword counts as found from the start).
    bool anyFound() const;
    bool allFound() const;

private:
    static constexpr std::size_t kNoForm = static_cast<std::size_t>(-1);
    struct Keyword {
        CaselessFinder finder;
        std::size_t legacyForm; // its GB18030 form in legacy_, or kNoForm when it is the same
        bool legacyProves;      // no valid UTF-8 text holds that form: finding it settles that
    };
    struct Pending {
        const Keyword* keyword;
        bool legacyFound; // its GB18030 form was found
    };

    bool all_;
    bool noKeywords_;
    bool anyFound_ = false;
    bool anyImpossible_ = false;
    bool emptyKeyword_ = false;     // found in every text
    std::vector<Keyword> keywords_; // those that can occur and are not empty
    // All of keywords_ in one pass, when there are several and the processor has wide registers.
    std::unique_ptr<CaselessSetFinder> set_;
    std::vector<Pending> pending_; // not found in UTF-8 yet
    std::size_t longest_ = 0;
    std::string carry_;    // the text's last (longest_ - 1) bytes, for occurrences across pieces
    std::string junction_; // carry_ + the start of the next piece
    // The GB18030 forms of the keywords that are not ASCII; none when every keyword is ASCII.
    std::unique_ptr<Gb18030Scanner> legacy_;
    // Whether the text is valid UTF-8 is followed only when it can matter: when some GB18030 form
    // could stand in valid UTF-8 too.
    bool trackValidity_ = false;
    Utf8Validity validity_;
    bool provenInvalid_ = false;    // a GB18030 form that no UTF-8 text holds was found
    std::size_t legacyOnly_ = 0;    // pending keywords found in their GB18030 form
    std::size_t legacyLongest_ = 0; // the longest GB18030 form
    bool gaveUp_ = false;           // text() said no more text was needed

    // True when the text seen so far is known not to be valid UTF-8, whatever follows.
    bool knownInvalid() const { return provenInvalid_ || validity_.invalid(); }
    // True when the text is known not to be valid UTF-8, counting its end when it has been seen.
    bool settledInvalid() const;
    void search(std::string_view text);
    void searchSet(std::string_view text);
    // Keyword `it` occurs in UTF-8: it leaves the pending ones. Returns the next pending one.
    std::vector<Pending>::iterator found(std::vector<Pending>::iterator it);
    void searchLegacy(std::string_view piece);
    void keepTail(std::string_view piece);
};

} // namespace sorvane
