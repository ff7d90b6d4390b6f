// SPDX-License-Identifier: GPL-3.0-or-later
// Documents told by their content, and sorvane-extract run within its limits: past its time or
// its text, or crashed, a process is ended and the next document gets a new one; a sink that has
// enough ends the document early and keeps the process.

#include "extract/DocumentExtractor.h"
#include "DocumentFiles.h"
#include "TempTree.h"
#include "engine/ContentReading.h"
#include "extract/DocumentKind.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

using namespace sorvane;
using namespace sorvane::extract;

namespace {

class OpenFile {
public:
    // Opens read-only with O_CLOEXEC, so a process started by exec does not inherit the
    // descriptor. If the open fails, fd_ holds -1 and is passed on unchecked.
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        // Only a descriptor that opened is closed, so a failed open costs nothing here.
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Each call overwrites the same "probe" file, so cases can reuse one tree. DocumentKindOf gets the
// open file, at most kDocumentHeadSize leading bytes and the full size. A case whose zip directory
// is cut off can therefore still be told by what the head shows.
DocumentKind KindOf(TempTree& tree, const std::string& content) {
    tree.file("probe", content);
    const OpenFile file(tree.path("probe"));
    return DocumentKindOf(file.fd(), std::string_view(content).substr(0, kDocumentHeadSize),
                          content.size());
}

// A PDF mark behind 1000 spaces still counts, but behind 1100 it does not. Zips count only with an
// Office types or relations entry somewhere, or with a known "mimetype" entry that comes first.
TEST(DocumentKindTest, DocumentsAreToldByTheirContent) {
    TempTree tree;
    const std::string mimetypeOdt = "application/vnd.oasis.opendocument.text";
    const struct {
        const char* name;
        std::string content;
        DocumentKind kind;
    } cases[] = {
        {"pdf", "%PDF-1.7\n", DocumentKind::Pdf},
        {"pdf mark after junk", std::string(1000, ' ') + "%PDF-1.4", DocumentKind::Pdf},
        {"pdf mark too far", std::string(1100, ' ') + "%PDF-1.4", DocumentKind::None},
        {"types first", StoredZip({{"[Content_Types].xml", "<Types/>"}}),
         DocumentKind::OfficeOpenXml},
        {"relations first", StoredZip({{"_rels/.rels", "<Relationships/>"}}),
         DocumentKind::OfficeOpenXml},
        {"types last", StoredZip({{"a.xml", "<a/>"}, {"[Content_Types].xml", "<Types/>"}}),
         DocumentKind::OfficeOpenXml},
        {"types last, directory cut off",
         StoredZip({{"a.xml", "<a/>"}, {"[Content_Types].xml", "<Types/>"}}).substr(0, 90),
         DocumentKind::OfficeOpenXml},
        {"odt", StoredZip({{"mimetype", mimetypeOdt}, {"content.xml", "<a/>"}}),
         DocumentKind::OpenDocument},
        {"epub", StoredZip({{"mimetype", "application/epub+zip"}}), DocumentKind::Epub},
        {"other mimetype", StoredZip({{"mimetype", "application/zip"}}), DocumentKind::None},
        {"mimetype not first", StoredZip({{"a", "b"}, {"mimetype", mimetypeOdt}}),
         DocumentKind::None},
        {"plain zip", StoredZip({{"src/Main.java", "class Main {}"}}), DocumentKind::None},
        {"zip header alone", std::string("PK\x03\x04", 4), DocumentKind::None},
        {"text", "just text", DocumentKind::None},
    };
    // The name is streamed only on a failed expectation, to tell which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(KindOf(tree, c.content), c.kind) << c.name;
}

// Collects the text; says it has enough once it holds `enough`.
class Collector final : public DocumentTextSink {
public:
    // Answers "no more" once enough_ appears anywhere in the text so far. Searching the whole
    // text, not just the piece, matches a marker split across pieces. When enough_ is empty it
    // always asks for more.
    bool text(std::string_view piece) override {
        text_.append(piece);
        return enough_.empty() || text_.find(enough_) == std::string::npos;
    }
    // Page numbers go inline as "[n]", so the test sees where pages start among the text, e.g.
    // "[1]first\n[2]second\n".
    bool page(std::uint32_t number) override {
        text_ += "[" + std::to_string(number) + "]";
        return true;
    }
    // Without onWait_ this never stops. Tests set it to act while the extractor waits, such as
    // killing its process or recording its pid.
    bool stopRequested() const override { return onWait_ && onWait_(); }

    std::string text_;
    std::string enough_;
    std::function<bool()> onWait_;
};

class DocumentExtractorTest : public testing::Test {
protected:
    // The descriptor stays open only for this call and closes once Extract has returned.
    ExtractOutcome Extract(DocumentExtractor& extractor, const std::string& name, DocumentKind kind,
                           Collector& sink) {
        const OpenFile file(tree.path(name));
        return extractor.Extract(file.fd(), kind, sink);
    }
    TempTree tree;
};

// Runs within one paragraph join without a space ("key" and "word" give "keyword"). A tab element
// becomes '\t' and each paragraph ends in '\n'.
TEST_F(DocumentExtractorTest, TextComesWholeWithPagesAndWordsSplitIntoRuns) {
    tree.file("runs.docx", Docx("<w:p><w:r><w:t>key</w:t></w:r><w:r><w:t>word</w:t></w:r></w:p>"
                                "<w:p><w:r><w:t>中</w:t><w:tab/><w:t>文</w:t></w:r></w:p>"));
    tree.file("two.pdf", TwoPagePdf());
    DocumentExtractor extractor;
    Collector words, pages;
    ASSERT_EQ(Extract(extractor, "runs.docx", DocumentKind::OfficeOpenXml, words),
              ExtractOutcome::Read);
    EXPECT_EQ(words.text_, "keyword\n中\t文\n");
    ASSERT_EQ(Extract(extractor, "two.pdf", DocumentKind::Pdf, pages), ExtractOutcome::Read);
    EXPECT_EQ(pages.text_, "[1]first\n[2]second\n");
}

TEST_F(DocumentExtractorTest, ASinkWithEnoughEndsTheDocumentAndKeepsTheProcess) {
    std::string body;
    for (int i = 0; i < 20000; ++i)
        body += "<w:p><w:r><w:t>line " + std::to_string(i) + " of the text</w:t></w:r></w:p>";
    tree.file("long.docx", Docx(body));
    tree.file("short.docx", Docx("<w:p><w:r><w:t>short</w:t></w:r></w:p>"));
    DocumentExtractor extractor;
    Collector early, next;
    early.enough_ = "line 5 ";
    EXPECT_EQ(Extract(extractor, "long.docx", DocumentKind::OfficeOpenXml, early),
              ExtractOutcome::SinkDone);
    const pid_t process = extractor.pid();
    EXPECT_GT(process, 0);
    EXPECT_EQ(Extract(extractor, "short.docx", DocumentKind::OfficeOpenXml, next),
              ExtractOutcome::Read);
    EXPECT_EQ(next.text_, "short\n");
    EXPECT_EQ(extractor.pid(), process);
}

// The fields of /proc/PROCESS/status, by name.
std::map<std::string, std::string> StatusOf(const std::string& process) {
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/" + process + "/status");
    // Each line splits at its first colon, and leading spaces and tabs of the value are dropped.
    // Lines with no colon or no value are skipped.
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        const std::size_t value = line.find_first_not_of(" \t", colon + 1);
        if (colon != std::string::npos && value != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(value);
    }
    return fields;
}

// The extractor that read a document runs under a seccomp filter of its own, on top of those it
// was started under (extract/Sandbox.h says what the filter refuses; SandboxTest tries it).
TEST_F(DocumentExtractorTest, TheRunningExtractorHasGivenUpItsRights) {
#if !SORVANE_HAVE_SECCOMP
    GTEST_SKIP() << "built without libseccomp: the extractor keeps its rights";
#endif
    // PR_GET_SECCOMP failing with EINVAL means the kernel has no seccomp at all.
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 && errno == EINVAL)
        GTEST_SKIP() << "the kernel has no seccomp";
    tree.file("short.docx", Docx("<w:p><w:r><w:t>short</w:t></w:r></w:p>"));
    DocumentExtractor extractor;
    Collector text;
    ASSERT_EQ(Extract(extractor, "short.docx", DocumentKind::OfficeOpenXml, text),
              ExtractOutcome::Read);
    ASSERT_GT(extractor.pid(), 0);
    // The extractor inherits the test process's filters and adds one of its own, so its count
    // should be exactly one higher.
    std::map<std::string, std::string> own = StatusOf("self");
    std::map<std::string, std::string> its = StatusOf(std::to_string(extractor.pid()));
    EXPECT_EQ(its["NoNewPrivs"], "1");
    EXPECT_EQ(its["Seccomp"], "2"); // filtered
    // Without a Seccomp_filters field and with this process already filtered, the extra filter
    // cannot be told apart.
    if (own.contains("Seccomp_filters"))
        EXPECT_EQ(std::stoi(its["Seccomp_filters"]), std::stoi(own["Seccomp_filters"]) + 1);
    else if (own["Seccomp"] == "2")
        GTEST_SKIP() << "the test runs filtered already, and the kernel does not count filters";
}

// One extractor serves every case. After each failure "ok.docx" must still read, so a failure must
// not leave a broken process behind.
TEST_F(DocumentExtractorTest, PastALimitOrCrashedTheDocumentIsUnreadableAndTheNextOneRead) {
    tree.file("big.docx",
              Docx("<w:p><w:r><w:t>" + std::string(300000, 'x') + "</w:t></w:r></w:p>"));
    tree.file("broken.docx", Docx("<w:p>").substr(0, 120));
    tree.file("ok.docx", Docx("<w:p><w:r><w:t>fine</w:t></w:r></w:p>"));
    int pipe[2];
    // The write end stays open until the end, so a read of pipe[0] blocks instead of seeing end of
    // file.
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    DocumentLimits limits;
    // 300000 bytes of 'x' pass the 100000-byte text limit, and a blocked pipe passes the 300 ms
    // time limit.
    limits.text = 100000;
    limits.time = std::chrono::milliseconds(300);
    DocumentExtractor extractor(limits);

    struct Case {
        const char* name;
        std::function<ExtractOutcome(Collector&)> run;
        int error;
    };
    const Case cases[] = {
        {"text past its limit",
         [&](Collector& sink) {
             return Extract(extractor, "big.docx", DocumentKind::OfficeOpenXml, sink);
         },
         EFBIG},
        // A pipe that nobody writes to: the zip reader waits for ever.
        {"time past its limit",
         [&](Collector& sink) {
             return extractor.Extract(pipe[0], DocumentKind::OfficeOpenXml, sink);
         },
         ETIME},
        {"crashed",
         [&](Collector& sink) {
             // The kill happens from inside the wait, while the extractor is running. Returning
             // false lets the wait go on and see the crash, which gives EIO.
             sink.onWait_ = [&] {
                 ::kill(extractor.pid(), SIGSEGV);
                 return false;
             };
             return extractor.Extract(pipe[0], DocumentKind::OfficeOpenXml, sink);
         },
         EIO},
        {"broken",
         [&](Collector& sink) {
             return Extract(extractor, "broken.docx", DocumentKind::OfficeOpenXml, sink);
         },
         EBADMSG},
    };
    for (const Case& c : cases) {
        // Fresh sinks for each case keep one case's text or onWait_ out of the next.
        Collector sink, after;
        EXPECT_EQ(c.run(sink), ExtractOutcome::Unreadable) << c.name;
        EXPECT_EQ(extractor.error(), c.error) << c.name;
        EXPECT_EQ(Extract(extractor, "ok.docx", DocumentKind::OfficeOpenXml, after),
                  ExtractOutcome::Read)
            << c.name;
        EXPECT_EQ(after.text_, "fine\n") << c.name;
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// The pipe never yields data, so the extractor is still waiting when the stop is asked.
TEST_F(DocumentExtractorTest, AStopEndsTheDocumentAndItsProcess) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    DocumentExtractor extractor;
    Collector sink;
    pid_t process = -1;
    // The pid is recorded before asking to stop, because afterwards pid() returns -1.
    sink.onWait_ = [&] {
        process = extractor.pid();
        return true;
    };
    EXPECT_EQ(extractor.Extract(pipe[0], DocumentKind::OfficeOpenXml, sink),
              ExtractOutcome::Stopped);
    EXPECT_EQ(extractor.pid(), -1);
    ASSERT_GT(process, 0);
    EXPECT_NE(::kill(process, 0), 0); // ended and reaped
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// The same text through ReadFileText: the keyword test sees no page lines, the viewer's text has
// them.
class TextOf final : public TextSink {
public:
    bool text(std::string_view piece) override {
        text_.append(piece);
        return true;
    }
    std::string text_;
};

TEST_F(DocumentExtractorTest, ReadFileTextGivesADocumentsTextWithPageLinesWhenAsked) {
    // A PDF under a ".txt" name shows the document is found by its content, not its name.
    tree.file("renamed.txt", TwoPagePdf());
    DocumentExtractor extractor;
    NoHooks hooks;
    // Piece sizes of 1 and 7 check that the document text comes out the same however the reads are
    // cut.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, kTextPieceSize}) {
        TextOf plain, lines, bytes;
        int error = -1;
        // Passing the extractor turns on document reading; without the second flag no page lines
        // are added.
        EXPECT_EQ(ReadFileText(tree.path("renamed.txt"), plain, hooks, piece, &error, {&extractor}),
                  ReadOutcome::Ended);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(plain.text_, "first\nsecond\n") << piece;
        ReadFileText(tree.path("renamed.txt"), lines, hooks, piece, nullptr, {&extractor, true});
        EXPECT_EQ(lines.text_, "—— 第 1 页 ——\nfirst\n—— 第 2 页 ——\nsecond\n") << piece;
        // Without an extractor, the same file comes back as its raw bytes.
        ReadFileText(tree.path("renamed.txt"), bytes, hooks, piece);
        EXPECT_EQ(bytes.text_, TwoPagePdf()) << piece;
    }
}

} // namespace
