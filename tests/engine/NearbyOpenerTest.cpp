// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PathOpen.h"

#include "TempTree.h"
#include "platform/FolderListing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using sorvane::platform::FolderStamp;
using sorvane::platform::NearbyOpener;

namespace {

// The content of the file `opener` opens at `path`, or "<errno N>" when it cannot.
std::string ReadThrough(NearbyOpener& opener, const std::string& path) {
    const int fd = opener.open(path, O_RDONLY);
    if (fd < 0)
        return "<errno " + std::to_string(errno) + ">";
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got < 0 ? "<read failed>" : std::string(buffer, static_cast<std::size_t>(got));
}

} // namespace

// One opener over files in folder after folder, coming back to a folder, and failing where a
// whole-path open fails: each file read is the one its path names.
TEST(NearbyOpenerTest, OpensWhatTheWholePathNames) {
    TempTree t;
    t.file("a/one", "a1");
    t.file("a/two", "a2");
    t.file("b/one", "b1");
    t.file("a/sub/one", "as1");
    t.link("alias", "a");
    std::string chain;
    for (int i = 0; i < 40; ++i)
        chain += (i ? "/" : "") + std::string(120, 'n');
    t.longFile(chain + "/deep", "far");

    NearbyOpener opener;
    const std::vector<std::pair<std::string, std::string>> reads = {
        {t.path("a/one"), "a1"},
        {t.path("a/two"), "a2"},
        {t.path("b/one"), "b1"},
        {t.path("a/one"), "a1"},
        {t.path("a/sub/one"), "as1"},
        {t.path("alias/two"), "a2"},
        {t.path("a/missing"), "<errno " + std::to_string(ENOENT) + ">"},
        {t.path("gone/one"), "<errno " + std::to_string(ENOENT) + ">"},
        {t.path(chain + "/deep"), "far"},
        {t.path("a/two"), "a2"},
    };
    for (const auto& [path, content] : reads)
        EXPECT_EQ(ReadThrough(opener, path), content) << path;
}

// A path without a folder is opened where the process stands; "/name" in the root folder.
TEST(NearbyOpenerTest, NamesWithoutAFolderPart) {
    TempTree t;
    t.file("here", "local");
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(::chdir(t.root().c_str()), 0);
    NearbyOpener opener;
    EXPECT_EQ(ReadThrough(opener, "here"), "local");
    EXPECT_EQ(ReadThrough(opener, "./here"), "local");
    const int fd = opener.open("/proc", O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

// After close() no folder is held: one put in place of the old folder is looked up anew.
TEST(NearbyOpenerTest, HoldsNoFolderAfterClose) {
    TempTree t;
    t.file("a/one", "old");
    NearbyOpener opener;
    EXPECT_EQ(ReadThrough(opener, t.path("a/one")), "old");
    opener.close();
    std::filesystem::rename(t.path("a"), t.path("a-old"));
    t.file("a/one", "new");
    EXPECT_EQ(ReadThrough(opener, t.path("a/one")), "new");
}

// The stamp of `folder` as its listing takes it.
FolderStamp ListedStamp(const std::string& folder) {
    sorvane::platform::FolderListing listing;
    return listing.Open(folder) ? listing.stamp() : FolderStamp{};
}

TEST(NearbyOpenerTest, AFolderJustChangedGivesNoUsableStamp) {
    TempTree t;
    t.file("f", "x");
    EXPECT_FALSE(ListedStamp(t.root()).usable);
}

// Folders left alone until their ctime settled, then each changed in one way after it was listed:
// the change must show, so that a name listed there is looked at again before it is opened.
TEST(NearbyOpenerTest, AFolderChangedSinceItsListingIsNotTakenAsUnchanged) {
    struct Row {
        const char* name;
        std::function<void(TempTree&)> change; // nullptr: left alone
        bool unchanged;
    };
    const Row rows[] = {
        {"LeftAlone", nullptr, true},
        {"FileWrittenInPlace", [](TempTree& t) { t.file("d/f", "new content"); }, true},
        {"RenamedOver", [](TempTree& t) { ::rename(t.path("d/g").c_str(), t.path("d/f").c_str()); },
         false},
        {"FifoInItsPlace",
         [](TempTree& t) {
             ::unlink(t.path("d/f").c_str());
             t.fifo("d/f");
         },
         false},
        {"LinkAdded", [](TempTree& t) { ::link(t.path("d/g").c_str(), t.path("d/h").c_str()); },
         false},
        {"FolderReplaced",
         [](TempTree& t) {
             ::rename(t.path("d").c_str(), t.path("old").c_str());
             ::rename(t.path("e").c_str(), t.path("d").c_str());
         },
         false},
    };
    std::vector<std::unique_ptr<TempTree>> trees;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        auto t = std::make_unique<TempTree>();
        t->file("d/f", "f");
        t->file("d/g", "g");
        t->file("e/f", "f");
        trees.push_back(std::move(t));
    }
    // A ctime settles once the clock is a few seconds past it.
    for (int wait = 0; wait < 100 && !ListedStamp(trees.back()->path("d")).usable; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        TempTree& t = *trees[i];
        const FolderStamp stamp = ListedStamp(t.path("d"));
        ASSERT_TRUE(stamp.usable) << rows[i].name;
        NearbyOpener opener;
        opener.expectFolder(stamp);
        if (!opener.folderUnchanged(t.path("d/f")))
            GTEST_SKIP() << "the temporary folder's file system keeps no local times";
        opener.close();
        if (rows[i].change)
            rows[i].change(t);
        EXPECT_EQ(opener.folderUnchanged(t.path("d/f")), rows[i].unchanged) << rows[i].name;
        // Another folder's stamp never stands for it.
        opener.expectFolder(ListedStamp(t.path("e")));
        EXPECT_FALSE(opener.folderUnchanged(t.path("d/f"))) << rows[i].name;
    }
}
