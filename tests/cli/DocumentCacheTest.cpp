// SPDX-License-Identifier: GPL-3.0-or-later
// sorvane-find and the cache of documents' text: a second search gives what the first gave, the
// unreadable documents named again; --no-cache keeps nothing; --cache-dir and XDG_CACHE_HOME say
// where it is kept; a cache that cannot be written is said once and changes nothing else.

#include "FindProcess.h"
#include "TempTree.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

const std::string kMade = SORVANE_DOCUMENTS_DIR;

// The entries in the cache folder `folder` (files whose names are 32 hexadecimal digits).
int EntriesIn(const std::string& folder) {
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            count += std::string_view(e->d_name).size() == 32;
        ::closedir(dir);
    }
    return count;
}

class DocumentCacheTest : public testing::Test {
protected:
    void SetUp() override {
        struct stat st {};
        ASSERT_EQ(::stat((kMade + "/stamp").c_str(), &st), 0)
            << "the documents are made by the ctest fixture make_documents";
    }
    // The locked folder holds owner.pdf, read, and user.pdf, locked by a user password.
    FindOutcome SearchLocked(std::vector<std::string> options, const std::string& cacheHome = {}) {
        options.insert(options.end(), {"-k", "pagesevenword", "."});
        return RunFind(options, {kMade + "/locked", false, false, cacheHome});
    }
    TempTree tree;
};

TEST_F(DocumentCacheTest, ASecondSearchGivesWhatTheFirstGaveUnreadableDocumentsIncluded) {
    const std::string cache = tree.path("cache");
    const FindOutcome fresh = SearchLocked({"--no-cache", "--cache-dir=" + cache});
    EXPECT_EQ(fresh.out, "./owner.pdf\n");
    EXPECT_EQ(fresh.err, "sorvane-find: ./user.pdf: Permission denied\n");
    EXPECT_EQ(EntriesIn(cache), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const FindOutcome kept = SearchLocked({"--cache-dir=" + cache});
        EXPECT_EQ(kept.out, fresh.out);
        EXPECT_EQ(kept.err, fresh.err);
        EXPECT_EQ(kept.status, 2);
        EXPECT_EQ(EntriesIn(cache), 2); // the text of one, the failure of the other
    }
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DocumentCacheTest, TheLinesOfADocumentComeAlikeFromTheCache) {
    const std::string cache = tree.path("cache");
    auto lines = [&](const std::string& option) {
        return RunFind({"-n", "--any", "-k", "pagesevenword,bodyword", option, "."},
                       {kMade + "/docs"});
    };
    const FindOutcome fresh = lines("--no-cache");
    EXPECT_NE(fresh.out.find("manual.pdf:"), std::string::npos) << fresh.out;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const FindOutcome kept = lines("--cache-dir=" + cache);
        EXPECT_EQ(kept.out, fresh.out);
        EXPECT_EQ(kept.err, fresh.err);
    }
    EXPECT_GT(EntriesIn(cache), 0);
}

TEST_F(DocumentCacheTest, TheCacheLiesUnderXdgCacheHome) {
    const std::string home = tree.dir("home");
    const FindOutcome outcome = SearchLocked({}, home);
    EXPECT_EQ(outcome.out, "./owner.pdf\n");
    EXPECT_EQ(EntriesIn(home + "/sorvane"), 2);
    SearchLocked({"--no-documents"}, tree.dir("other"));
    EXPECT_EQ(EntriesIn(tree.path("other/sorvane")), 0);
}

TEST_F(DocumentCacheTest, ACacheThatCannotBeWrittenIsSaidOnceAndChangesNothingElse) {
    tree.file("plain", "a file, not a folder");
    const std::string cache = tree.path("plain/cache");
    const FindOutcome outcome = SearchLocked({"--cache-dir=" + cache});
    EXPECT_EQ(outcome.out, "./owner.pdf\n");
    EXPECT_EQ(outcome.err, "sorvane-find: ./user.pdf: Permission denied\n"
                           "sorvane-find: document cache " +
                               cache + ": Not a directory; documents are read afresh\n");
    EXPECT_EQ(outcome.status, 2); // for user.pdf, not for the cache
    const FindOutcome quiet = SearchLocked({"-s", "--cache-dir=" + cache});
    EXPECT_EQ(quiet.out, "./owner.pdf\n");
    EXPECT_EQ(quiet.err, "");
}

TEST_F(DocumentCacheTest, CacheDirNeedsAFolder) {
    const FindOutcome outcome = RunFind({"--cache-dir=", "-k", "x", "."});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "sorvane-find: --cache-dir: must name a folder\n"
                           "Try 'sorvane-find --help' for more information.\n");
}

} // namespace
