// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's matching rule, on lines without a window.

#include "ui/viewer/ViewerMatch.h"

#include <QtTest>

using namespace sorvane::ui;

namespace {

// The QString's UTF-16 code units are copied as they are, so the length counts units and a
// character outside the basic plane takes two.
std::u16string ToU16(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.constData()), static_cast<std::size_t>(s.size())};
}

// Each line drawn as one character per unit: "." for plain text, otherwise the position of the
// keyword whose highlight the unit ends in.
QStringList StyleMap(const QStringList& lines, const MatchOutcome& outcome) {
    // Each line starts as a map of dots, one per unit, so an empty line gives an empty map and a
    // line with no highlight stays all dots.
    QStringList maps;
    for (const QString& line : lines)
        maps << QString(line.size(), QChar(u'.'));
    // Highlights are painted in the outcome's order, so a unit covered twice shows the later one;
    // keyword 1 writes '1' and keyword 8 writes '8'.
    for (const Highlight& h : outcome.highlights) {
        const QChar mark(u'0' + h.keyword);
        for (int i = h.start; i < h.start + h.length; ++i)
            maps[h.line][i] = mark;
    }
    return maps;
}

// Owns the lines as UTF-16 strings and hands them out as the views HighlightKeywords takes. The
// views point into storage, so a Document must outlive every use of its lines.
struct Document {
    std::vector<std::u16string> storage;
    std::vector<std::u16string_view> lines;
    explicit Document(const QStringList& text) {
        for (const QString& line : text)
            storage.push_back(ToU16(line));
        // The views are taken only once storage is complete, because a push_back may reallocate
        // and move the strings, and a short string's characters move with it, leaving earlier
        // views dangling.
        for (const auto& line : storage)
            lines.emplace_back(line);
    }
};

std::vector<std::u16string> Keywords(const QStringList& list) {
    std::vector<std::u16string> out;
    for (const QString& key : list)
        out.push_back(ToU16(key));
    return out;
}

} // namespace

class TestViewerMatch : public QObject {
    Q_OBJECT

private slots:
    void matchingRule_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("styles");

        // Each row gives the lines, the keywords in order, the count of occurrences and the map
        // StyleMap must draw, with the keyword's index as its digit.
        QTest::newRow("letter case ignored")
            << QStringList{"ABC abc aBc"} << QStringList{"abc"} << 3 << QStringList{"000.000.000"};
        QTest::newRow("later keyword stops at an earlier highlight")
            << QStringList{"abc"} << QStringList{"ab", "bc"} << 1 << QStringList{"00."};
        QTest::newRow("later keyword inside an earlier highlight takes over")
            << QStringList{"abcd"} << QStringList{"abcd", "bc"} << 2 << QStringList{"0110"};
        QTest::newRow("no match across a line break")
            << QStringList{"a", "b"} << QStringList{"ab"} << 0 << QStringList{".", "."};
        QTest::newRow("each keyword its own style, nine of them")
            << QStringList{"abcdefghi"} << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"}
            << 9 << QStringList{"012345678"};
        QTest::newRow("repeated keyword counted twice, later style wins")
            << QStringList{"xx ab ab"} << QStringList{"ab", "ab"} << 4 << QStringList{"...11.11"};
        // After a match at 0 the search resumes at 2, not 1: "aaaaa" gives matches at 0 and 2, a
        // count of 2, and the fifth 'a' stays plain.
        QTest::newRow("occurrences do not overlap")
            << QStringList{"aaaaa"} << QStringList{"aa"} << 2 << QStringList{"0000."};
        QTest::newRow("every line searched, start to end")
            << QStringList{"ab", "", "xab", "b"} << QStringList{"ab"} << 2
            << QStringList{"00", "", ".00", "."};
        QTest::newRow("blanks are compared unchanged")
            << QStringList{"a b ab a  b"} << QStringList{"a b"} << 1 << QStringList{"000........"};
        // The capital Ä is not folded to ä, so only the two small ones, at 1 and 3, are found.
        QTest::newRow("only ASCII letters fold")
            << QStringList{"\u00C4\u00E4 \u00E4"} << QStringList{"\u00E4"} << 2
            << QStringList{".0.0"};
        // "中文形" is three units: "文形" covers units 1 and 2 and "中" covers unit 0, which gives
        // "100".
        QTest::newRow("wide characters match whole")
            << QStringList{"中文形"} << QStringList{"文形", "中"} << 2 << QStringList{"100"};
        QTest::newRow("neighbouring highlights of one keyword form one stretch")
            << QStringList{"abab"} << QStringList{"ab", "ba"} << 3 << QStringList{"0110"};
        QTest::newRow("empty keyword never found")
            << QStringList{"abc"} << QStringList{"", "b"} << 1 << QStringList{".1."};
        QTest::newRow("keyword longer than the line")
            << QStringList{"ab"} << QStringList{"abc"} << 0 << QStringList{".."};
    }

    void matchingRule() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, keywords);
        QFETCH(int, count);
        QFETCH(QStringList, styles);

        const Document doc(lines);
        // Case is ignored here; matchCaseOption covers the other setting.
        const MatchOutcome outcome = HighlightKeywords(doc.lines, Keywords(keywords),
                                                       /*matchCase=*/false);
        QCOMPARE(outcome.count(), count);
        QCOMPARE(StyleMap(lines, outcome), styles);
    }

    // The loader matches a file batch by batch: the highlights are those of one pass over all
    // lines, regrouped by batch.
    void batchesGiveTheHighlightsOfOnePass() {
        const QStringList text{"ab abc", "", "xabcd", "bcab", "abcd abcd", "b"};
        const std::vector<std::u16string> keys = Keywords({"abcd", "bc", "ab", "b"});
        const Document doc(text);
        const MatchOutcome whole = HighlightKeywords(doc.lines, keys, false);
        // With six lines, size 4 leaves a last batch of two, which std::min below keeps inside the
        // document.
        for (std::size_t size : {1, 2, 4}) {
            const KeywordHighlighter highlighter(keys, false);
            MatchOutcome batched;
            for (std::size_t first = 0; first < doc.lines.size(); first += size) {
                const std::vector<std::u16string_view> batch(
                    doc.lines.begin() + first,
                    doc.lines.begin() + std::min(first + size, doc.lines.size()));
                // Passing the first line's index makes each batch's highlights carry document line
                // numbers, and every batch adds to the same outcome.
                highlighter.Match(batch, static_cast<int>(first), batched);
            }
            // One pass yields highlights keyword by keyword while batches yield them batch by
            // batch, so both lists are sorted by line, keyword and start before they are compared.
            auto byPlace = [](const Highlight& a, const Highlight& b) {
                return std::tie(a.line, a.keyword, a.start) < std::tie(b.line, b.keyword, b.start);
            };
            std::vector<Highlight> expected = whole.highlights;
            std::sort(expected.begin(), expected.end(), byPlace);
            std::sort(batched.highlights.begin(), batched.highlights.end(), byPlace);
            // The message names the batch size that failed.
            QVERIFY2(batched.highlights == expected, qPrintable(QString::number(size)));
        }
    }

    void highlightsComeKeywordByKeyword() {
        const Document doc({"b a", "a b"});
        const MatchOutcome outcome = HighlightKeywords(doc.lines, Keywords({"a", "b"}), false);
        const std::vector<Highlight> expected = {
            {0, 2, 1, 0},
            {1, 0, 1, 0},
            {0, 0, 1, 1},
            {1, 2, 1, 1},
        };
        QVERIFY(outcome.highlights == expected);
    }

    void matchCaseOption() {
        const Document doc({"Ab ab AB"});
        const MatchOutcome outcome = HighlightKeywords(doc.lines, Keywords({"ab"}), true);
        // Once case counts, only the lower-case "ab" at 3 matches.
        QCOMPARE(StyleMap({"Ab ab AB"}, outcome), QStringList{"...00..."});
    }

    void finalSelection_data() {
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<int>("line"); // -1: nothing selected
        QTest::addColumn<int>("start");

        QTest::newRow("last occurrence of the last keyword") << QStringList{"x", "ab"} << 1 << 3;
        // Nothing is selected when the last keyword has no occurrence, even though "ab" is found.
        QTest::newRow("last keyword not found") << QStringList{"ab", "zz"} << -1 << 0;
        QTest::newRow("no keywords") << QStringList{} << -1 << 0;
    }

    void finalSelection() {
        QFETCH(QStringList, keywords);
        QFETCH(int, line);
        QFETCH(int, start);

        const Document doc({"ab x", "ab ab"});
        const std::vector<std::u16string> keys = Keywords(keywords);
        const MatchOutcome outcome = HighlightKeywords(doc.lines, keys, false);
        const std::optional<Highlight> selection = FinalSelection(outcome, keys.size());
        QCOMPARE(selection.has_value(), line >= 0);
        if (selection) {
            QCOMPARE(selection->line, line);
            QCOMPARE(selection->start, start);
            // Every row that selects something selects "ab", which is two units long.
            QCOMPARE(selection->length, 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestViewerMatch)
#include "tst_viewermatch.moc"
