// SPDX-License-Identifier: GPL-3.0-or-later
// sorvane-find on documents made by their producers (tests/documents/make-documents.py): keywords
// in each format's body, cells, slides, notes, headers and footnotes; PDF pages; words split into
// runs; locked PDFs; hostile documents that must end within their limits.

#include "FindProcess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string kMade = SORVANE_DOCUMENTS_DIR;

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The documents' names under docs/ that a search for `keys` lists.
std::vector<std::string> Found(const std::string& keys, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-k", keys};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(".");
    const FindOutcome outcome = RunFind(args, {kMade + "/docs"});
    EXPECT_EQ(outcome.err, "") << keys;
    std::vector<std::string> names;
    for (const std::string& line : SortedLines(outcome.out))
        names.push_back(line.substr(line.rfind('/') + 1));
    return names;
}

class DocumentSearchTest : public testing::Test {
protected:
    void SetUp() override {
        struct stat st {};
        ASSERT_EQ(::stat((kMade + "/stamp").c_str(), &st), 0)
            << "the documents are made by the ctest fixture make_documents";
    }
};

using Names = std::vector<std::string>;

TEST_F(DocumentSearchTest, EachFormatFindsAsciiAndChineseKeywordsWhereverTheyStand) {
    // report.* come from one Writer document (LibreOffice), renamed.txt is report.docx under
    // another name, book.epub and pandoc.docx from pandoc, sheet.* from Calc, deck.* from Impress.
    const Names writer = {"book.epub",   "pandoc.docx", "renamed.txt",
                          "report.docx", "report.odt",  "report.pdf"};
    const Names withHeader = {"renamed.txt", "report.docx", "report.odt", "report.pdf"};
    Names cells = writer;
    cells.insert(cells.end(), {"sheet.ods", "sheet.xlsx"});
    std::sort(cells.begin(), cells.end());
    const Names slides = {"deck.odp", "deck.pptx"};
    const struct {
        const char* keys;
        Names expected;
    } cases[] = {
        {"bodyword", writer},
        {"正文词", writer},
        {"noteword", writer},
        {"脚注词", writer},
        {"headerword", withHeader},
        {"页眉词", withHeader},
        {"cellword", cells},
        {"表格词", cells},
        {"4711", {"sheet.ods", "sheet.xlsx"}},
        {"slideword", slides},
        {"幻灯片词", slides},
        {"notesword", slides},
        {"备注词", slides},
        {"PAGESEVENWORD", {"manual.pdf"}},
        {"splitrunword", {"runs.docx"}},
        {"分开词", {"runs.docx"}},
        {"latetypesword", {"late-types.docx"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Found(c.keys), c.expected) << c.keys;
}

TEST_F(DocumentSearchTest, AllKeywordsOnDifferentPagesOfOnePdf) {
    EXPECT_EQ(Found("firstpartword,secondpartword"), Names{"manual.pdf"});
    EXPECT_EQ(Found("firstpartword,noteword"), Names{});
    EXPECT_EQ(Found("firstpartword,noteword", {"--any"}),
              (Names{"book.epub", "manual.pdf", "pandoc.docx", "renamed.txt", "report.docx",
                     "report.odt", "report.pdf"}));
}

TEST_F(DocumentSearchTest, APdfWithoutTextAndPageMarksMatchNothing) {
    // drawing.pdf holds a drawn line only. Its bytes hold "%PDF", its text nothing.
    EXPECT_EQ(Found("%PDF", {"-p", "*.pdf"}), Names{});
    EXPECT_EQ(Found("%PDF", {"-p", "*.pdf", "--no-documents"}),
              (Names{"drawing.pdf", "manual.pdf", "report.pdf"}));
    // The pages of manual.pdf are counted in no text the keywords see.
    EXPECT_EQ(Found("页", {"-p", "manual.pdf"}), Names{});
}

TEST_F(DocumentSearchTest, NoDocumentsTestsTheirBytes) {
    EXPECT_EQ(Found("bodyword", {"--no-documents"}), Names{});
    // The bytes of a zip still hold its members' names.
    EXPECT_EQ(Found("word/document.xml", {"--no-documents", "-p", "*.docx"}),
              (Names{"late-types.docx", "pandoc.docx", "report.docx", "runs.docx"}));
}

TEST_F(DocumentSearchTest, APdfLockedByAUserPasswordIsReportedAndAnOwnerPasswordIsNoBar) {
    const FindOutcome outcome = RunFind({"-k", "pagesevenword", "."}, {kMade + "/locked"});
    EXPECT_EQ(outcome.out, "./owner.pdf\n");
    EXPECT_EQ(outcome.err, "sorvane-find: ./user.pdf: Permission denied\n");
    EXPECT_EQ(outcome.status, 2);
}

// --lines on documents: the lines of their text, numbered as the viewer numbers them (the page
// lines of a PDF counted, never written).
TEST_F(DocumentSearchTest, LinesOfADocumentAreThoseOfItsText) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* folder;
        int status;
        std::string out;
    } cases[] = {
        {"PdfPagesTwoAndThree",
         {"-n", "-k", "firstpartword,secondpartword", "."},
         "docs",
         0,
         "./manual.pdf:6:Page 2 of the manual. firstpartword\n"
         "./manual.pdf:10:Page 3 of the manual. secondpartword\n"},
        {"PageLinesHoldNoMatch",
         {"-n", "--any", "-k", "页,firstpartword", "-p", "manual.pdf", "."},
         "docs",
         0,
         "./manual.pdf:6:Page 2 of the manual. firstpartword\n"},
        {"DocxBodyAndHeader",
         {"-n", "--any", "-k", "bodyword,页眉词", "-p", "report.docx", "."},
         "docs",
         0,
         "./report.docx:1:The bodyword 正文词 of a report.\n./report.docx:5:headerword 页眉词\n"},
        {"NoDocumentsReadsTheBytes",
         {"-n", "--no-documents", "-k", "bodyword", "-p", "report.docx", "."},
         "docs",
         1,
         ""},
        // The search found its keyword before the cut; the lines read on to the cut, which the
        // search did not reach: the lines before it are written and nothing is reported.
        {"CutDocumentUnreportedWhereTheSearchFoundNoFault",
         {"-n", "-k", "bodyword", "-p", "truncated.docx", "."},
         "hostile",
         0,
         "./truncated.docx:1:The bodyword 正文词 of a report.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FindOutcome outcome = RunFind(c.args, {kMade + "/" + c.folder});
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, c.status);
    }
}

TEST_F(DocumentSearchTest, HostileDocumentsEndWithinTheirLimitsAndTheOthersAreListed) {
    const FindOutcome outcome = RunFind(
        {"--any", "-k", "deepword,lastrowword,hostileneighbourword", "."}, {kMade + "/hostile"});
    EXPECT_EQ(SortedLines(outcome.out), (Names{"./deep.docx", "./million.xlsx", "./plain.txt"}));
    EXPECT_EQ(outcome.status, 2);
    // Read in part or not at all, each named once; big-stream.pdf may pass its time on a busy
    // machine, and the broken cross-reference table is rebuilt by the PDF reader.
    const Names reported = SortedLines(outcome.err);
    for (const char* line : {"sorvane-find: ./attribute-bomb.docx: Cannot allocate memory",
                             "sorvane-find: ./text-bomb.docx: File too large",
                             "sorvane-find: ./truncated.docx: Bad message",
                             "sorvane-find: ./truncated.pdf: Bad message"})
        EXPECT_EQ(std::count(reported.begin(), reported.end(), line), 1) << line;
    for (const std::string& line : reported)
        EXPECT_TRUE(line.find("big-stream.pdf: Timer expired") != std::string::npos ||
                    line.find("big-stream") == std::string::npos)
            << line;
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // The extractors' limit is 1 GiB of address space; resident memory stays below it.
    EXPECT_LT(usage.ru_maxrss, 1024 * 1024);
    std::printf("peak resident memory of sorvane-find and its extractors: %ld KiB\n",
                usage.ru_maxrss);
}

} // namespace
