#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's keyword highlighting: where each keyword is highlighted in a document of lines, and
// in which style. It works on UTF-16 text (the document's own units) and knows nothing of windows:
// the viewer and the matching lines of a file (MatchingLines.h) both apply it.
//
// Rule, keyword by keyword in list order, each with a style of its own:
//   - the search runs from the start of the document to its end; occurrences of one keyword do
//     not overlap (aa is found twice in aaaaa);
//   - ASCII letters match without regard to case; every other unit must be equal, blanks included;
//   - an occurrence lies inside one line and inside one stretch of a single style: it never spans
//     a line break nor the border of an earlier keyword's highlight, but one lying wholly inside
//     an earlier highlight is found and takes the later style.
//
//   keywords ab, bc   on "abc"    -> ab only (bc would cross the border of ab)
//   keywords abcd, bc on "abcd"   -> abcd, then bc inside it: a and d keep style 1, bc style 2
//   keyword  ab       on "a", "b" -> nothing

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// Text style of every line before any highlight.
inline constexpr int kPlainTextStyle = 0;

// One highlighted occurrence of keyword `keyword` (its position in the list): `length` units from
// `start` in line `line`.
struct Highlight {
    int line = 0;
    int start = 0;
    int length = 0;
    int keyword = 0;

    bool operator==(const Highlight&) const = default;
};

struct MatchOutcome {
    // In the order they are applied: keyword by keyword, each from the start of the document.
    std::vector<Highlight> highlights;

    int count() const { return static_cast<int>(highlights.size()); }
};

// Finds the highlights of a fixed list of keywords in lines that come batch by batch. The rule
// never looks across a line, so a document matched in batches gets exactly the highlights of one
// call over all its lines, only grouped by batch.
class KeywordHighlighter {
public:
    // Each keyword takes a style of its own. An empty keyword is never found. With `matchCase`
    // letters must match in case too.
    KeywordHighlighter(const std::vector<std::u16string>& keywords, bool matchCase);
    ~KeywordHighlighter();
    KeywordHighlighter(const KeywordHighlighter&) = delete;
    KeywordHighlighter& operator=(const KeywordHighlighter&) = delete;

    // Appends to `outcome` the highlights of `lines`, which are lines firstLine, firstLine + 1...
    // of the document, keyword by keyword as the rule applies them.
    void Match(const std::vector<std::u16string_view>& lines, int firstLine,
               MatchOutcome& outcome) const;

private:
    class Finder;
    std::vector<Finder> finders_;
    std::vector<int> keywordOf_; // keyword position of each finder
};

// Highlights every keyword in `lines` (one batch of the whole document).
MatchOutcome HighlightKeywords(const std::vector<std::u16string_view>& lines,
                               const std::vector<std::u16string>& keywords, bool matchCase);

// What is selected when the pass ends: the last occurrence of the last keyword, or nothing when
// that keyword was not found (the caret then stands at the start of the document).
std::optional<Highlight> FinalSelection(const MatchOutcome& outcome, std::size_t keywordCount);

} // namespace sorvane
