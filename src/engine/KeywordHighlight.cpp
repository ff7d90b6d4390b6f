// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/KeywordHighlight.h"

namespace sorvane {
namespace {

// A stretch of one line in a single style. A line's runs cover it from start to end, in order,
// and two neighbours never share a style.
struct StyleRun {
    int start;
    int length;
    int style;
};

char16_t FoldAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

void PushRun(std::vector<StyleRun>& runs, int start, int length, int style) {
    if (!runs.empty() && runs.back().style == style &&
        runs.back().start + runs.back().length == start) {
        runs.back().length += length;
        return;
    }
    runs.push_back({start, length, style});
}

// The runs of a line after each of `hits` (sorted, each inside one old run) took `style`.
std::vector<StyleRun> Restyle(const std::vector<StyleRun>& old, const std::vector<int>& hits,
                              int length, int style) {
    std::vector<StyleRun> runs;
    runs.reserve(old.size() + 2 * hits.size());
    std::size_t next = 0;
    for (const StyleRun& run : old) {
        int pos = run.start;
        const int end = run.start + run.length;
        while (next < hits.size() && hits[next] < end) {
            const int hit = hits[next++];
            if (hit > pos)
                PushRun(runs, pos, hit - pos, run.style);
            PushRun(runs, hit, length, style);
            pos = hit + length;
        }
        if (pos < end)
            PushRun(runs, pos, end - pos, run.style);
    }
    return runs;
}

} // namespace

// Finds one keyword, left to right and without overlaps, in parts of a line. Each unit of the line
// is looked at once, whatever the keyword: a long keyword over a line that repeats its start would
// otherwise be compared almost whole at every place.
class KeywordHighlighter::Finder {
public:
    Finder(std::u16string_view keyword, bool matchCase)
        : key_(keyword), matchCase_(matchCase), fallback_(keyword.size(), 0) {
        if (!matchCase_)
            for (char16_t& c : key_)
                c = FoldAscii(c);
        // fallback_[j]: the length of the longest proper prefix of key_[0..j] that also ends it.
        for (std::size_t j = 1, k = 0; j < key_.size(); ++j) {
            while (k > 0 && key_[j] != key_[k])
                k = static_cast<std::size_t>(fallback_[k - 1]);
            if (key_[j] == key_[k])
                ++k;
            fallback_[j] = static_cast<int>(k);
        }
    }

    int length() const { return static_cast<int>(key_.size()); }

    // Appends the start of each occurrence lying wholly in line[from, to).
    void FindAll(std::u16string_view line, int from, int to, std::vector<int>& hits) const {
        if (matchCase_)
            Scan<true>(line, from, to, hits);
        else
            Scan<false>(line, from, to, hits);
    }

private:
    template <bool MatchCase> static char16_t Unit(char16_t c) {
        return MatchCase ? c : FoldAscii(c);
    }

    template <bool MatchCase>
    void Scan(std::u16string_view line, int from, int to, std::vector<int>& hits) const {
        const int len = length();
        const char16_t* text = line.data();
        int k = 0; // units of the keyword that the units just before i match
        for (int i = from; i < to; ++i) {
            const char16_t c = Unit<MatchCase>(text[i]);
            while (k > 0 && c != key_[static_cast<std::size_t>(k)])
                k = fallback_[static_cast<std::size_t>(k) - 1];
            if (c == key_[static_cast<std::size_t>(k)] && ++k == len) {
                hits.push_back(i - len + 1);
                k = 0; // the next search starts where this occurrence ends
            }
        }
    }

    std::u16string key_;
    bool matchCase_;
    std::vector<int> fallback_;
};

KeywordHighlighter::KeywordHighlighter(const std::vector<std::u16string>& keywords,
                                       bool matchCase) {
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        if (keywords[k].empty())
            continue;
        finders_.emplace_back(keywords[k], matchCase);
        keywordOf_.push_back(static_cast<int>(k));
    }
}

KeywordHighlighter::~KeywordHighlighter() = default;

void KeywordHighlighter::Match(const std::vector<std::u16string_view>& lines, int firstLine,
                               MatchOutcome& outcome) const {
    // Runs only of lines that hold a highlight; an empty entry is a line wholly in plain text.
    std::vector<std::vector<StyleRun>> runs(lines.size());
    std::vector<int> hits;
    for (std::size_t f = 0; f < finders_.size(); ++f) {
        const Finder& finder = finders_[f];
        const int len = finder.length();
        const int keyword = keywordOf_[f];
        const int style = kPlainTextStyle + 1 + keyword;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::u16string_view line = lines[i];
            const int size = static_cast<int>(line.size());
            if (size < len)
                continue;
            hits.clear();
            std::vector<StyleRun>& lineRuns = runs[i];
            if (lineRuns.empty()) {
                finder.FindAll(line, 0, size, hits);
            } else {
                for (const StyleRun& run : lineRuns)
                    finder.FindAll(line, run.start, run.start + run.length, hits);
            }
            if (hits.empty())
                continue;
            for (int hit : hits)
                outcome.highlights.push_back({firstLine + static_cast<int>(i), hit, len, keyword});
            if (lineRuns.empty())
                lineRuns.push_back({0, size, kPlainTextStyle});
            lineRuns = Restyle(lineRuns, hits, len, style);
        }
    }
}

MatchOutcome HighlightKeywords(const std::vector<std::u16string_view>& lines,
                               const std::vector<std::u16string>& keywords, bool matchCase) {
    MatchOutcome outcome;
    KeywordHighlighter(keywords, matchCase).Match(lines, 0, outcome);
    return outcome;
}

std::optional<Highlight> FinalSelection(const MatchOutcome& outcome, std::size_t keywordCount) {
    if (keywordCount == 0 || outcome.highlights.empty())
        return std::nullopt;
    const Highlight& last = outcome.highlights.back();
    if (static_cast<std::size_t>(last.keyword) != keywordCount - 1)
        return std::nullopt;
    return last;
}

} // namespace sorvane
