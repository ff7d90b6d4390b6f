#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The keyword test of one file's content.

#include "engine/CaselessSearch.h"
#include "engine/CaselessSetSearch.h"
#include "engine/ContentReading.h"
#include "engine/EncodingRoute.h"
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
// The text is searched as UTF-8 (or byte for byte when it is binary) unless its first bytes show
// it is in another encoding: UTF-16 without a mark, GB18030, Big5, Shift_JIS, EUC-JP, EUC-KR,
// windows-1252, ISO-8859-1, windows-1251 or KOI8-R (EncodingDetection.h). Such a text is decoded
// into UTF-8 first, so a keyword is found only as whole characters of the text's own encoding:
// "形" is found in neither encoding of "中文", the ASCII "a" not in the second byte of Shift_JIS
// "ア" (83 41), and only ASCII letters fold. A text valid as UTF-8 is only UTF-8.
bool MatchKeywords(std::string_view text, int relation, const TextList& keywords);

// The same test over the content of the file at `path` (UTF-16 with a mark converted to UTF-8,
// anything else as MatchKeywords takes it), read in pieces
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

    void expect(std::uint64_t size) override;
    void utf8() override;
    bool text(std::string_view piece) override;
    bool zeros(std::uint64_t count) override;
    // The text has ended: text held to tell its encoding is searched now. The results are final
    // only after this (or once decided()).
    void end() override;

    // True once no further text can change the result.
    bool decided() const;
    // The result for the text seen so far, taken as the whole text.
    bool result() const;
    // Whatever the relation: whether one keyword, and whether every keyword, occurs in the text
    // seen so far, taken as the whole text (an empty keyword counts as found from the start).
    bool anyFound() const;
    bool allFound() const;
    // Under "all": a keyword was looked for in the whole text and is not in it, which settled the
    // result before the other keywords were looked for; anyFound() may then miss one of them.
    bool missingFound() const { return missing_; }

private:
    struct Keyword {
        CaselessFinder finder;
    };

    bool all_;
    bool noKeywords_;
    bool anyFound_ = false;
    bool anyImpossible_ = false;
    bool emptyKeyword_ = false;           // found in every text
    std::vector<Keyword> keywords_;       // those that can occur and are not empty
    std::vector<const Keyword*> pending_; // not found yet
    // The order in which "all" looks for the keywords in a whole text, one by one: the one last
    // missing first, as it is likely missing from the next file too.
    std::vector<std::size_t> order_;
    bool missing_ = false;   // a keyword is missing from the whole text (missingFound())
    bool wholeText_ = false; // the next search() is given the whole text, nothing follows
    // All of keywords_ in one pass, when there are several and the processor has wide registers.
    std::unique_ptr<CaselessSetFinder> set_;
    std::size_t longest_ = 0;
    std::string carry_;    // the text's last (longest_ - 1) bytes, for occurrences across pieces
    std::string junction_; // carry_ + the start of the next piece
    EncodingRoute route_;  // how the text reaches search(): KeywordRouting.cpp
    // Whether every occurrence found in the first piece of text begins at its start or after an
    // ASCII byte. Such an occurrence of ASCII keywords begins a character in each encoding the
    // verdict can choose but UTF-16 (whose zero bytes are looked for apart), so it stands
    // whatever the verdict.
    bool foundAfterAscii_ = true;

    // The search of the next piece of UTF-8 (or binary) text.
    bool scan(std::string_view piece);
    void search(std::string_view text);
    // A keyword was found at `at` in `text`: keeps foundAfterAscii_.
    void noteStart(std::string_view text, std::size_t at);
    void searchSet(std::string_view text);
    // Under "all", in a whole text: each keyword by its own search, until one is missing.
    void searchEach(std::string_view text);
    void keepTail(std::string_view piece);
    // Back to nothing found, as at the text's start.
    void forgetFound();
    // The steps of the route (KeywordRouting.cpp).
    bool routeFirst(std::string_view piece);
    bool settle(std::string_view text, std::size_t searched, bool wholeText);
    bool settleLate(std::string_view text, bool wholeText);
};

} // namespace sorvane
