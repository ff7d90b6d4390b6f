// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's matching rule against the rule written plainly, with a style per text unit:
// keyword by keyword, each line from its start, an occurrence is taken when its units match (ASCII
// letters in either case unless case must match) and all lie in one stretch of a single style;
// the search then goes on after it. The occurrences of a keyword take a style of its own.

#include "FuzzSupport.h"
#include "ui/viewer/ViewerMatch.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

using namespace sorvane::ui;

namespace {

char16_t Fold(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

std::u16string Units(const std::string& bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    return units;
}

MatchOutcome Reference(const std::vector<std::u16string>& lines,
                       const std::vector<std::u16string>& keywords, bool matchCase) {
    MatchOutcome outcome;
    std::vector<std::vector<int>> styles;
    for (const std::u16string& line : lines)
        styles.emplace_back(line.size(), kPlainTextStyle);
    auto same = [&](char16_t a, char16_t b) { return matchCase ? a == b : Fold(a) == Fold(b); };
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        const std::u16string& key = keywords[k];
        if (key.empty())
            continue;
        const int style = kPlainTextStyle + 1 + static_cast<int>(k);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const std::u16string& line = lines[l];
            std::vector<std::size_t> hits;
            // Stretch by stretch of one style, from the left, without overlaps.
            for (std::size_t start = 0; start < line.size();) {
                std::size_t end = start;
                while (end < line.size() && styles[l][end] == styles[l][start])
                    ++end;
                for (std::size_t i = start; i + key.size() <= end;) {
                    std::size_t n = 0;
                    while (n < key.size() && same(line[i + n], key[n]))
                        ++n;
                    if (n == key.size()) {
                        hits.push_back(i);
                        i += key.size();
                    } else {
                        ++i;
                    }
                }
                start = end;
            }
            for (std::size_t hit : hits) {
                outcome.highlights.push_back({static_cast<int>(l), static_cast<int>(hit),
                                              static_cast<int>(key.size()), static_cast<int>(k)});
                for (std::size_t i = hit; i < hit + key.size(); ++i)
                    styles[l][i] = style;
            }
        }
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool matchCase = input.ConsumeBool();
    std::vector<std::u16string> keywords;
    const int keywordCount = input.ConsumeIntegralInRange<int>(0, 5);
    for (int i = 0; i < keywordCount; ++i)
        keywords.push_back(Units(input.ConsumeRandomLengthString(16)));
    // Lines end at the unit 0x000A.
    std::vector<std::u16string> lines(1);
    for (char16_t u : Units(input.ConsumeRemainingBytesAsString())) {
        if (u == u'\n')
            lines.emplace_back();
        else
            lines.back() += u;
    }
    std::vector<std::u16string_view> views(lines.begin(), lines.end());

    const MatchOutcome got = HighlightKeywords(views, keywords, matchCase);
    const MatchOutcome expected = Reference(lines, keywords, matchCase);
    Check(got.highlights == expected.highlights, "highlights differ from the rule");

    const auto selection = FinalSelection(got, keywords.size());
    const bool lastKeywordFound =
        !expected.highlights.empty() &&
        expected.highlights.back().keyword + 1 == static_cast<int>(keywords.size());
    Check(selection.has_value() == lastKeywordFound, "final selection present");
    Check(!selection || *selection == expected.highlights.back(), "final selection");
    return 0;
}
