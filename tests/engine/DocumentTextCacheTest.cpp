// SPDX-License-Identifier: GPL-3.0-or-later
// The cache of documents' text: a second read of an unchanged document is answered without the
// extractor, with the same text, pages and outcome; a changed, replaced or unreadable-then-mended
// document is read again; entries survive two processes writing at once and a kill in the middle
// of a write; the cache keeps to its limit, to its user, and steps aside when it cannot be written.

#include "engine/DocumentTextCache.h"
#include "DocumentFiles.h"
#include "TempTree.h"
#include "engine/CachedExtraction.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace sorvane;
using namespace sorvane::extract;

namespace {

// Collects the text, pages as "[n]"; says it has enough once it holds `enough`.
class Collector final : public DocumentTextSink {
public:
    // Answers false, meaning stop, once everything gathered so far holds enough_; searching text_
    // as a whole catches a match split between pieces. An empty enough_ never stops the read.
    bool text(std::string_view piece) override {
        text_.append(piece);
        if (onText_)
            onText_();
        return enough_.empty() || text_.find(enough_) == std::string::npos;
    }
    // Page markers land among the text, e.g. "[1]first\n[2]second\n", and never stop it.
    bool page(std::uint32_t number) override {
        text_ += "[" + std::to_string(number) + "]";
        return true;
    }
    std::string text_;
    std::string enough_;
    std::function<void()> onText_;
};

struct Read {
    ExtractOutcome outcome;
    int error;
    std::string text;
    bool extracted; // the extractor ran
};

// The names of the files in `folder`, temporary ones included.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

class DocumentTextCacheTest : public testing::Test {
protected:
    // Inside the temporary tree, so each test starts without a cache.
    std::string cacheFolder() const { return tree.path("cache/sorvane"); }

    // Reads `name` through a cache in cacheFolder(), with an extractor of its own.
    Read ReadThrough(const std::string& name, const std::string& enough = {},
                     std::function<void()> onText = {}) {
        // A new cache object for each read, so a second read can only hit what the first left on
        // disk.
        DocumentTextCache cache(cacheFolder(), "test-version");
        return ReadWith(cache, name, enough, std::move(onText));
    }
    Read ReadWith(DocumentTextCache& cache, const std::string& name, const std::string& enough = {},
                  std::function<void()> onText = {}) {
        DocumentExtractor extractor;
        Collector sink;
        sink.enough_ = enough;
        sink.onText_ = std::move(onText);
        const int fd = ::open(tree.path(name).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << name;
        // Anything not ending in ".pdf" is read as Office Open XML.
        const DocumentKind kind =
            name.ends_with(".pdf") ? DocumentKind::Pdf : DocumentKind::OfficeOpenXml;
        Read read{};
        read.outcome = ExtractDocumentText(fd, kind, extractor, &cache, sink, read.error);
        read.text = sink.text_;
        // extracted is true when the extractor's pid() is positive or it has an error(); reads
        // answered by the cache are expected to leave both unset.
        read.extracted = extractor.pid() > 0 || extractor.error() != 0;
        ::close(fd);
        return read;
    }
    TempTree tree;
};

TEST_F(DocumentTextCacheTest, ASecondReadIsAnsweredFromTheCacheWithTheSameTextAndPages) {
    tree.file("two.pdf", TwoPagePdf());
    const Read first = ReadThrough("two.pdf");
    EXPECT_EQ(first.outcome, ExtractOutcome::Read);
    EXPECT_EQ(first.text, "[1]first\n[2]second\n");
    EXPECT_TRUE(first.extracted);
    const Read second = ReadThrough("two.pdf");
    EXPECT_EQ(second.outcome, ExtractOutcome::Read);
    EXPECT_EQ(second.text, first.text);
    EXPECT_FALSE(second.extracted);
}

TEST_F(DocumentTextCacheTest, ASinkWithEnoughEarlyStillLeavesTheWholeTextForTheNextRead) {
    std::string body, whole;
    for (int i = 0; i < 3000; ++i) {
        body += "<w:p><w:r><w:t>line " + std::to_string(i) + "</w:t></w:r></w:p>";
        whole += "line " + std::to_string(i) + "\n";
    }
    tree.file("long.docx", Docx(body));
    const Read early = ReadThrough("long.docx", "line 3\n");
    EXPECT_EQ(early.outcome, ExtractOutcome::SinkDone);
    EXPECT_EQ(early.error, 0);
    // A hit is replayed only until the sink has enough, so SinkDone comes from the cache too.
    const Read again = ReadThrough("long.docx", "line 3\n");
    EXPECT_EQ(again.outcome, ExtractOutcome::SinkDone);
    EXPECT_FALSE(again.extracted);
    const Read all = ReadThrough("long.docx");
    EXPECT_EQ(all.outcome, ExtractOutcome::Read);
    EXPECT_EQ(all.text, whole);
    EXPECT_FALSE(all.extracted);
}

TEST_F(DocumentTextCacheTest, AChangedOrReplacedDocumentIsReadAgain) {
    // The first case keeps the file's inode, size and modification time; the second keeps the path
    // but puts another file behind it. Both must still be read again.
    const struct {
        const char* name;
        std::function<void(TempTree&)> change;
    } cases[] = {
        {"same size, modification time set back",
         [](TempTree& t) {
             struct stat before {};
             ::stat(t.path("doc.docx").c_str(), &before);
             const int fd = ::open(t.path("doc.docx").c_str(), O_WRONLY | O_CLOEXEC);
             const std::string now = Docx("<w:p><w:r><w:t>after</w:t></w:r></w:p>");
             // Written in place; "befor" and "after" are both five letters, so the new zip has the
             // old size.
             ASSERT_EQ(::pwrite(fd, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
             ::close(fd);
             // Access and modification times go back to their old values; the change time still
             // moves, as utimensat cannot set it.
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, t.path("doc.docx").c_str(), times, 0), 0);
         }},
        {"replaced by rename",
         [](TempTree& t) {
             t.file("new.docx", Docx("<w:p><w:r><w:t>after</w:t></w:r></w:p>"));
             ASSERT_EQ(::rename(t.path("new.docx").c_str(), t.path("doc.docx").c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten each round, so the second case starts again from "befor".
        tree.file("doc.docx", Docx("<w:p><w:r><w:t>befor</w:t></w:r></w:p>"));
        EXPECT_EQ(ReadThrough("doc.docx").text, "befor\n");
        EXPECT_FALSE(ReadThrough("doc.docx").extracted);
        c.change(tree);
        const Read after = ReadThrough("doc.docx");
        EXPECT_EQ(after.text, "after\n");
        EXPECT_TRUE(after.extracted);
    }
}

TEST_F(DocumentTextCacheTest, AnUnreadableDocumentIsRememberedUntilItChanges) {
    // The first 120 bytes of the zip: extraction fails with EBADMSG, and that failure is cached,
    // so the second read repeats it without extracting.
    tree.file("broken.docx", Docx("<w:p><w:r><w:t>kept</w:t></w:r></w:p>").substr(0, 120));
    const Read first = ReadThrough("broken.docx");
    ASSERT_EQ(first.outcome, ExtractOutcome::Unreadable);
    EXPECT_EQ(first.error, EBADMSG);
    const Read second = ReadThrough("broken.docx");
    EXPECT_EQ(second.outcome, ExtractOutcome::Unreadable);
    EXPECT_EQ(second.error, EBADMSG);
    EXPECT_EQ(second.text, first.text);
    EXPECT_FALSE(second.extracted);
    // Writing the file anew changes it, so the remembered failure no longer holds.
    tree.file("broken.docx", Docx("<w:p><w:r><w:t>mended</w:t></w:r></w:p>"));
    const Read mended = ReadThrough("broken.docx");
    EXPECT_EQ(mended.outcome, ExtractOutcome::Read);
    EXPECT_EQ(mended.text, "mended\n");
}

TEST_F(DocumentTextCacheTest, ADocumentChangedDuringItsExtractionIsNotKept) {
    tree.file("doc.docx", Docx("<w:p><w:r><w:t>text</w:t></w:r></w:p>"));
    const std::string path = tree.path("doc.docx");
    // While text is still arriving, the hook moves the modification time, leaving access time
    // alone (UTIME_OMIT). The sink still gets the text, but nothing is kept: the next read
    // extracts and stores, and the one after hits.
    const Read during = ReadThrough("doc.docx", {}, [&] {
        const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    });
    EXPECT_EQ(during.text, "text\n");
    EXPECT_TRUE(FilesIn(cacheFolder()).empty());
    EXPECT_TRUE(ReadThrough("doc.docx").extracted);
    EXPECT_FALSE(ReadThrough("doc.docx").extracted);
}

TEST_F(DocumentTextCacheTest, TwoProcessesWritingAtOnceLeaveSoundEntries) {
    // Two forked children each read all twelve documents three times through a cache of their own,
    // racing to write the same entries.
    constexpr int kDocuments = 12;
    for (int i = 0; i < kDocuments; ++i)
        tree.file("d" + std::to_string(i) + ".docx",
                  Docx("<w:p><w:r><w:t>document " + std::to_string(i) + "</w:t></w:r></w:p>"));
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        // In the child, _exit ends the forked copy without running exit handlers or flushing
        // inherited stdio buffers; once right is false the && skips the remaining reads, and
        // status 1 reports it.
        if (child == 0) {
            DocumentTextCache cache(cacheFolder(), "test-version");
            bool right = true;
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < kDocuments; ++i)
                    right = right && ReadWith(cache, "d" + std::to_string(i) + ".docx").text ==
                                         "document " + std::to_string(i) + "\n";
            ::_exit(right ? 0 : 1);
        }
        ASSERT_GT(child, 0);
    }
    for (const pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // One file per document: no duplicate entries and no leftover temporary files.
    EXPECT_EQ(FilesIn(cacheFolder()).size(), static_cast<std::size_t>(kDocuments));
    for (int i = 0; i < kDocuments; ++i) {
        const Read read = ReadThrough("d" + std::to_string(i) + ".docx");
        EXPECT_EQ(read.text, "document " + std::to_string(i) + "\n");
        EXPECT_FALSE(read.extracted);
    }
}

TEST_F(DocumentTextCacheTest, AKillInTheMiddleOfAWriteLeavesNoEntry) {
    tree.file("doc.docx", Docx("<w:p><w:r><w:t>text</w:t></w:r></w:p>"));
    const int fd = ::open(tree.path("doc.docx").c_str(), O_RDONLY | O_CLOEXEC);
    const DocumentKey key = *DocumentKey::Of(fd);
    ::close(fd);
    // The pipe lets the parent wait until the child has written 100000 bytes through its writer.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        DocumentTextCache cache(cacheFolder(), "test-version");
        // Begin without Commit; the child then pauses with the writer open, so SIGKILL lands
        // mid-write.
        auto writer = cache.Begin(key);
        if (writer)
            writer->text(std::string(100000, 'x'));
        (void)::write(ready[1], "w", 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    // The half-written entry is no hit: this read extracts and stores a whole entry, which the
    // next read hits.
    const Read next = ReadThrough("doc.docx");
    EXPECT_EQ(next.outcome, ExtractOutcome::Read);
    EXPECT_EQ(next.text, "text\n");
    EXPECT_TRUE(next.extracted);
    EXPECT_FALSE(ReadThrough("doc.docx").extracted);
}

TEST_F(DocumentTextCacheTest, ATornEntryIsAMissAndGoes) {
    tree.file("doc.docx", Docx("<w:p><w:r><w:t>text</w:t></w:r></w:p>"));
    // Two ways to damage the only entry: cut it to 60 bytes, or change one byte 12 from its end
    // while keeping its length.
    const struct {
        const char* name;
        std::function<void(const std::string& entry)> tear;
    } cases[] = {
        {"cut short", [](const std::string& entry) { ::truncate(entry.c_str(), 60); }},
        {"a byte of its text changed",
         [](const std::string& entry) {
             struct stat st {};
             ::stat(entry.c_str(), &st);
             const int fd = ::open(entry.c_str(), O_RDWR | O_CLOEXEC);
             char byte = 0;
             ::pread(fd, &byte, 1, st.st_size - 12);
             // XOR with 0x55 always changes the byte.
             byte = static_cast<char>(byte ^ 0x55);
             ::pwrite(fd, &byte, 1, st.st_size - 12);
             ::close(fd);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves an entry to tear: a new one in the first round, and in the second the one the
        // previous round's reads rewrote; a count of one shows the torn one was replaced, not kept
        // beside it.
        ReadThrough("doc.docx");
        const std::vector<std::string> entries = FilesIn(cacheFolder());
        ASSERT_EQ(entries.size(), 1u);
        c.tear(cacheFolder() + "/" + entries[0]);
        const Read torn = ReadThrough("doc.docx");
        EXPECT_EQ(torn.text, "text\n");
        EXPECT_TRUE(torn.extracted);
        EXPECT_FALSE(ReadThrough("doc.docx").extracted);
    }
}

TEST_F(DocumentTextCacheTest, TheLeastRecentlyUsedEntriesGoPastTheLimit) {
    std::mt19937 random(7);
    // Keys differing only in their second field stand for ten documents with no real files.
    auto key = [](std::uint64_t inode) { return DocumentKey{1, inode, 100, 1, 1}; };
    // Entries of 32 KiB of random bytes, which do not compress: all take the same room.
    auto write = [&](DocumentTextCache& cache, std::uint64_t inode) {
        std::string text(32 * 1024, '\0');
        for (char& c : text)
            c = static_cast<char>(random());
        auto writer = cache.Begin(key(inode));
        ASSERT_TRUE(writer);
        writer->text(text);
        ASSERT_TRUE(writer->Commit(key(inode), 0));
    };
    std::vector<std::string> names(7); // names[inode]: the entry's file
    DocumentTextCache roomy(cacheFolder(), "test-version");
    for (std::uint64_t inode = 1; inode <= 6; ++inode) {
        // The file that appears with each write is that inode's entry.
        const std::vector<std::string> before = FilesIn(cacheFolder());
        write(roomy, inode);
        for (const std::string& name : FilesIn(cacheFolder()))
            if (std::find(before.begin(), before.end(), name) == before.end())
                names[inode] = name;
        ASSERT_FALSE(names[inode].empty());
    }
    // All six entries take the same room, so one is a sixth of the total.
    const std::uint64_t entry = roomy.DiskSize() / 6;
    // Last used a second apart, entry 1 the latest: the file system's clock may not tell uses
    // close together apart, so the order is set by hand.
    const std::uint64_t order[] = {2, 3, 4, 5, 6, 1};
    // After this loop entry 2 is oldest at 1000 seconds, then 3 to 6, and 1 newest at 1005.
    for (std::size_t i = 0; i < 6; ++i) {
        const timespec used[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1000 + i), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (cacheFolder() + "/" + names[order[i]]).c_str(), used, 0),
                  0);
    }
    // Room for seven and a half: each entry past seven removes the least recently used one.
    const std::uint64_t limit = entry * 15 / 2;
    // A cache with limit as its third argument, finding entries 1 to 6. Entry 7 makes seven,
    // within 7.5; 8 pushes out 2, the oldest, 9 pushes out 3 and 10 pushes out 4, leaving 1, 5, 6
    // and 7 to 10, as checked below.
    DocumentTextCache bounded(cacheFolder(), "test-version", limit);
    for (std::uint64_t inode = 7; inode <= 10; ++inode)
        write(bounded, inode);
    EXPECT_LE(bounded.DiskSize(), limit);
    Collector sink;
    for (std::uint64_t inode = 1; inode <= 10; ++inode)
        EXPECT_EQ(bounded.Replay(key(inode), sink).has_value(), inode == 1 || inode >= 5)
            << "entry " << inode;
}

TEST_F(DocumentTextCacheTest, TheFolderAndItsEntriesAreTheUsersAlone) {
    tree.file("doc.docx", Docx("<w:p><w:r><w:t>text</w:t></w:r></w:p>"));
    ::mkdir(tree.path("cache").c_str(), 0755);
    ::mkdir(cacheFolder().c_str(), 0755); // made open by another program
    // The folder was made 0755, so the cache must tighten one it finds; umask(0) keeps the umask
    // from narrowing modes, so 0700 and 0600 come from the cache.
    const mode_t mask = ::umask(0);
    ReadThrough("doc.docx");
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(cacheFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::vector<std::string> entries = FilesIn(cacheFolder());
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(::stat((cacheFolder() + "/" + entries[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DocumentTextCacheTest, ACacheThatCannotBeWrittenIsSkippedWithOneMessage) {
    tree.file("doc.docx", Docx("<w:p><w:r><w:t>text</w:t></w:r></w:p>"));
    // A file stands where the cache's parent folder would be, so the folder cannot be made; both
    // reads still extract and succeed, yet the problem is reported once.
    tree.file("plain", "a file where the cache's parent folder should be");
    DocumentTextCache cache(tree.path("plain/sorvane"), "test-version");
    for (int round = 0; round < 2; ++round) {
        const Read read = ReadWith(cache, "doc.docx");
        EXPECT_EQ(read.outcome, ExtractOutcome::Read);
        EXPECT_EQ(read.text, "text\n");
        EXPECT_TRUE(read.extracted);
    }
    const std::string problem = cache.takeProblem();
    EXPECT_NE(problem.find(tree.path("plain")), std::string::npos) << problem;
    EXPECT_NE(problem.find("Not a directory"), std::string::npos) << problem;
    // takeProblem empties what it returns.
    EXPECT_EQ(cache.takeProblem(), "");
}

TEST_F(DocumentTextCacheTest, ClearRemovesEveryEntry) {
    tree.file("a.docx", Docx("<w:p><w:r><w:t>a</w:t></w:r></w:p>"));
    tree.file("b.pdf", TwoPagePdf());
    DocumentTextCache cache(cacheFolder(), "test-version");
    ReadWith(cache, "a.docx");
    ReadWith(cache, "b.pdf");
    EXPECT_GT(cache.DiskSize(), 0u);
    // Clear reports success; afterwards the size is 0 and the next read must extract.
    EXPECT_TRUE(cache.Clear());
    EXPECT_EQ(cache.DiskSize(), 0u);
    EXPECT_TRUE(ReadWith(cache, "a.docx").extracted);
}

TEST(DocumentTextCacheFolderTest, TheFolderFollowsXdgCacheHome) {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    // keep copies the value, as setenv may replace the string saved points to; the variable is
    // restored, or removed if it was unset, so later tests see it unchanged.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", "/var/tmp/elsewhere", 1);
    EXPECT_EQ(DocumentTextCache::DefaultFolder(), "/var/tmp/elsewhere/sorvane");
    ::setenv("XDG_CACHE_HOME", "relative/path", 1); // not absolute: ignored, as XDG says
    const char* home = std::getenv("HOME");
    // Checked only when HOME is set and not empty, as the fallback is built from it.
    if (home && *home) {
        EXPECT_EQ(DocumentTextCache::DefaultFolder(), std::string(home) + "/.cache/sorvane");
    }
    if (saved)
        ::setenv("XDG_CACHE_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

} // namespace
