// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/FolderWalk.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <new>
#include <set>
#include <sstream>

using namespace sorvane;

namespace {

// Stops the walk at a chosen test of the stop flag (0: never) and counts the tests.
struct StopAtCheck final : SearchHooks {
    // Number of the check that first answers stop. 0 never matches, since checks is already 1 at
    // the first test.
    int stopAt = 0;
    // mutable because stopRequested is const; counts every call, including those after the stop.
    mutable int checks = 0;
    // Once set it stays set, so every later check also answers stop.
    mutable bool stop = false;
    bool stopRequested() const override {
        if (++checks == stopAt)
            stop = true;
        return stop;
    }
};

// The walk with the depth rule of the collection: limit = separators of the root + depth.
TextList Walk(const std::string& root, int depth, SearchHooks& hooks) {
    TextList list;
    ListFolders(root, CountSeparators(root) + depth, list, hooks);
    return list;
}

TextList Walk(const std::string& root, int depth) {
    NoHooks hooks;
    return Walk(root, depth, hooks);
}

// The paths relative to `root` ("." for the root itself), as a set: sibling order is the file
// system's and is checked separately.
std::set<std::string> Relative(const TextList& list, const std::string& root) {
    std::set<std::string> out;
    for (const std::string& path : list)
        out.insert(path == root ? "." : path.substr(root.size() + 1));
    return out;
}

// Depth first preorder: every folder comes after its parent, and right after the parent or after
// a folder that lies below the parent.
void ExpectPreorder(const TextList& list) {
    // Starts at 1 since the first entry has no predecessor to check against.
    for (std::size_t i = 1; i < list.size(); ++i) {
        // The text before the last '/' is the parent path.
        std::string parent = list[i].substr(0, list[i].rfind('/'));
        // A folder right under "/" has an empty prefix, so its parent is "/".
        if (parent.empty())
            parent = "/";
        const std::string& before = list[i - 1];
        // The predecessor is the parent itself (a first child) or lies under the parent (the end
        // of a sibling's subtree). For example, a/e may follow a/b/c/d.
        EXPECT_TRUE(before == parent || before.starts_with(parent + "/"))
            << list[i] << " follows " << before;
    }
}

// Names of the entries of `path` (of the sub-folders alone when `foldersOnly`) in the order the
// directory reports them.
std::vector<std::string> ReportedNames(const std::string& path, bool foldersOnly = false) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    // When opendir fails, dir is null and the loop never runs, giving an empty list.
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        // With foldersOnly, only entries reported as DT_DIR count; "." and ".." are always
        // dropped.
        if ((!foldersOnly || entry->d_type == DT_DIR) && name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}

// One path per line, for failure messages.
std::string Join(const TextList& list) {
    std::string out;
    for (const std::string& path : list)
        out += path + "\n";
    return out;
}

// a/b/c/d, a/e and x, with files at several levels that the walk must not list.
void MakeLevels(TempTree& t) {
    t.dir("a/b/c/d");
    t.dir("a/e");
    t.dir("x");
    t.file("top.txt");
    t.file("a/b/mid.txt");
    t.file("a/b/c/d/deep.txt");
}

struct DepthCase {
    const char* name;
    int depth;
    std::set<std::string> folders;
};

class WalkDepthTest : public testing::TestWithParam<DepthCase> {};

// The root comes first and every folder appears once, in depth-first order.
TEST_P(WalkDepthTest, TakesTheLevelsTheDepthAllows) {
    TempTree t;
    MakeLevels(t);
    TextList list = Walk(t.root(), GetParam().depth);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), t.root());
    EXPECT_EQ(Relative(list, t.root()), GetParam().folders);
    // The set would hide a duplicate, so the list's length is compared too.
    EXPECT_EQ(list.size(), GetParam().folders.size()) << "a folder was listed twice";
    ExpectPreorder(list);
}

// Depth 0 walks everything, 1 gives the root alone, and each step above adds one level.
INSTANTIATE_TEST_SUITE_P(
    Rows, WalkDepthTest,
    testing::Values(DepthCase{"NoLimit", 0, {".", "a", "a/b", "a/b/c", "a/b/c/d", "a/e", "x"}},
                    DepthCase{"RootAlone", 1, {"."}},
                    DepthCase{"DirectSubFolders", 2, {".", "a", "x"}},
                    DepthCase{"TwoLevels", 3, {".", "a", "x", "a/b", "a/e"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows show how the limit is formed. A depth of 0 or below gives 0, no limit. Otherwise the
// limit is the root's separators plus depth, capped at INT_MAX. "/a/b" with 1 gives 2 + 1 = 3, and
// INT_MAX - 1 would overflow, so it stays INT_MAX.
TEST(FolderWalkTest, SeparatorLimitHoldsAtTheLargestInt) {
    const struct {
        const char* root;
        int depth;
        int limit;
    } rows[] = {
        {"/a/b", 0, 0},
        {"/a/b", -1, 0},
        {"/a/b", INT_MIN, 0},
        {"/a/b", 1, 3},
        {"/", 2, 3},
        {"a", 5, 5},
        {"/a/b", INT_MAX - 3, INT_MAX - 1},
        {"/a/b", INT_MAX - 2, INT_MAX},
        {"/a/b", INT_MAX - 1, INT_MAX},
        {"/a/b", INT_MAX, INT_MAX},
        {"", INT_MAX, INT_MAX},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SeparatorLimit(row.root, row.depth), row.limit) << row.root << " " << row.depth;
}

TEST(FolderWalkTest, LargestDepthWalksTheWholeTree) {
    TempTree t;
    MakeLevels(t);
    TextList list;
    NoHooks hooks;
    ListFolders(t.root(), SeparatorLimit(t.root(), INT_MAX), list, hooks);
    // The capped limit reaches every level, so the list equals the unlimited walk.
    EXPECT_EQ(list, Walk(t.root(), 0));
    EXPECT_EQ(list.size(), 7u);
}

TEST(FolderWalkTest, FolderWithoutSubFoldersGivesItselfAlone) {
    TempTree t;
    t.file("only.txt");
    TextList list;
    NoHooks hooks;
    // The return value counts the root plus its direct sub-folders: 1 here.
    EXPECT_EQ(ListFolders(t.root(), 0, list, hooks), 1);
    EXPECT_EQ(list, TextList{t.root()});
}

TEST(FolderWalkTest, ReturnsOnePlusTheDirectSubFolders) {
    TempTree t;
    t.dir("a/deeper");
    t.dir("b");
    t.dir("c");
    t.file("f");
    TextList list;
    NoHooks hooks;
    // 1 + a, b, c; a/deeper is listed (five entries) but not counted.
    EXPECT_EQ(ListFolders(t.root(), 0, list, hooks), 4);
    EXPECT_EQ(list.size(), 5u);
}

TEST(FolderWalkTest, LimitIsAnAbsoluteSeparatorCount) {
    TempTree t;
    MakeLevels(t);
    NoHooks hooks;
    // A limit below the root's own count can never be reached: the whole tree.
    TextList all;
    ListFolders(t.root(), 1, all, hooks);
    EXPECT_EQ(all.size(), 7u);
    TextList two;
    ListFolders(t.root(), CountSeparators(t.root()) + 2, two, hooks);
    EXPECT_EQ(Relative(two, t.root()), (std::set<std::string>{".", "a", "x"}));
}

TEST(FolderWalkTest, SiblingsKeepTheDirectoryOrder) {
    TempTree t;
    // 7919 and 1000 share no factor, so the 40 names (0, 919, 838, ...) are distinct and not in
    // sorted order.
    for (int i = 0; i < 40; ++i)
        t.dir("s" + std::to_string(i * 7919 % 1000));
    TextList list = Walk(t.root(), 0);
    std::vector<std::string> expected;
    // The expected order is whatever readdir reports, so the check holds on any file system.
    for (const std::string& name : ReportedNames(t.root(), true))
        expected.push_back(t.path(name));
    ASSERT_EQ(list.size(), 41u);
    EXPECT_EQ(std::vector<std::string>(list.begin() + 1, list.end()), expected);
}

TEST(FolderWalkTest, WholeSubtreeComesBeforeTheNextSibling) {
    TempTree t;
    for (const char* p : {"a/a1/a11", "a/a2", "b/b1/b11/b111", "b/b2", "c", "d/d1"})
        t.dir(p);
    TextList list = Walk(t.root(), 0);
    // The root plus twelve folders.
    EXPECT_EQ(list.size(), 13u);
    ExpectPreorder(list);
}

// Names starting with a dot are walked; only the "." and ".." entries are skipped, so "..twodots"
// is kept.
TEST(FolderWalkTest, HiddenFoldersWalkedDotEntriesNot) {
    TempTree t;
    t.dir(".hidden/inner");
    t.dir("..twodots");
    t.file(".dotfile");
    EXPECT_EQ(Relative(Walk(t.root(), 0), t.root()),
              (std::set<std::string>{".", ".hidden", ".hidden/inner", "..twodots"}));
}

// Wildcard characters, raw high bytes, Chinese characters and a leading blank are all kept byte
// for byte.
TEST(FolderWalkTest, OddBytesInNamesKept) {
    TempTree t;
    for (const char* name : {"[x]", "*", "?", "\xFF\xFE", "中文", " lead"})
        t.dir(std::string(name) + "/sub");
    std::set<std::string> expected{"."};
    for (const char* name : {"[x]", "*", "?", "\xFF\xFE", "中文", " lead"}) {
        expected.insert(name);
        expected.insert(std::string(name) + "/sub");
    }
    EXPECT_EQ(Relative(Walk(t.root(), 0), t.root()), expected);
}

// The walk appends "/" without trimming, so children read "root//a". Depth 3 still gives two
// levels because the limit counts the root's separators as given.
TEST(FolderWalkTest, RootWithTrailingSlashDoublesTheSeparator) {
    TempTree t;
    MakeLevels(t);
    const std::string root = t.root() + "/";
    TextList list = Walk(root, 3);
    std::set<std::string> got(list.begin(), list.end());
    EXPECT_EQ(list.front(), root);
    EXPECT_EQ(
        got, (std::set<std::string>{root, root + "/a", root + "/x", root + "/a/b", root + "/a/e"}));
}

// Children of "/" come out as "//name". The test looks for //tmp, so it skips when there is no
// /tmp folder.
TEST(FolderWalkTest, FileSystemRootGivesDoubledSeparators) {
    struct stat st {};
    if (::stat("/tmp", &st) != 0 || !S_ISDIR(st.st_mode))
        GTEST_SKIP() << "no /tmp folder to look for";
    TextList list = Walk("/", 2);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "/");
    for (std::size_t i = 1; i < list.size(); ++i) {
        EXPECT_TRUE(list[i].starts_with("//")) << list[i];
        // No separator after the leading "//" means nothing deeper than depth 2 was listed.
        EXPECT_EQ(list[i].find('/', 2), std::string::npos) << list[i] << " is too deep";
    }
    EXPECT_NE(std::find(list.begin(), list.end(), "//tmp"), list.end());
}

TEST(FolderWalkTest, LinkToFolderIsWalkedWhereNoPathWentBefore) {
    TempTree t;
    t.dir("real/sub");
    // inside leads to a folder the walk lists under its real path, so it adds no entry.
    t.link("inside", "real");
    TempTree other;
    other.dir("far/away");
    t.link("outside", other.path("far"));
    // The folders inside the tree under their real paths, first; the one outside through its link.
    EXPECT_EQ(Walk(t.root(), 0), (TextList{t.root(), t.path("real"), t.path("real/sub"),
                                           t.path("outside"), t.path("outside/away")}));
}

// Links to the folder itself, to its parent, to an ancestor, or to the root by absolute path are
// not followed.
TEST(FolderWalkTest, LinksLeadingBackAreNotTaken) {
    TempTree t;
    t.dir("a/b");
    t.link("a/self", ".");
    t.link("a/up", "..");
    t.link("a/b/toA", "../../a");
    t.link("a/b/top", t.root());
    t.link("a/me", "me"); // a link to itself leads nowhere
    EXPECT_EQ(Relative(Walk(t.root(), 0), t.root()), (std::set<std::string>{".", "a", "a/b"}));
}

// "../.." from tree/a and "/" both lie above the walked folder.
TEST(FolderWalkTest, LinksAboveTheWalkedFolderAreNotTaken) {
    TempTree t;
    t.dir("tree/a");
    t.dir("beside/b");
    t.link("tree/a/up", "../..");
    t.link("tree/top", "/");
    t.link("tree/beside", "../beside");
    const std::string root = t.path("tree");
    // The folder beside the walked one is no ancestor: its link is followed.
    EXPECT_EQ(Walk(root, 0), (TextList{root, root + "/a", root + "/beside", root + "/beside/b"}));
}

// Each link leads to a folder already walked under its real path, so the walk ends after three
// entries.
TEST(FolderWalkTest, CrossLinkedFoldersEnd) {
    TempTree t;
    t.dir("a");
    t.dir("b");
    t.link("a/toB", "../b");
    t.link("b/toA", "../a");
    EXPECT_EQ(Relative(Walk(t.root(), 0), t.root()), (std::set<std::string>{".", "a", "b"}));
}

TEST(FolderWalkTest, LinksBelowALinkedFolderWaitForTheLinksMetBefore) {
    TempTree t;
    TempTree other;
    other.dir("x/inner");
    other.dir("y");
    other.link("x/inner/toY", "../../y");
    t.link("toX", other.path("x"));
    t.link("toY", other.path("y"));
    // The link met below toX is followed after toY, which reaches y first, whichever order the
    // directory gives the two links of the tree.
    const TextList throughX{t.path("toX"), t.path("toX/inner")};
    // The expected list follows the root's readdir order, with toX's subtree put in at its place.
    TextList expected{t.root()};
    for (const std::string& name : ReportedNames(t.root())) {
        if (name == "toX")
            expected.insert(expected.end(), throughX.begin(), throughX.end());
        else
            expected.push_back(t.path(name));
    }
    EXPECT_EQ(Walk(t.root(), 0), expected);
}

// Separators counted for the limit are those of the path through the link. At depth 3,
// root/link/away is listed, whatever the target's real depth.
TEST(FolderWalkTest, PathThroughALinkCountsForTheLimit) {
    TempTree t;
    TempTree other;
    other.dir("far/away/further");
    t.dir("tree");
    t.link("tree/link", other.path("far"));
    const std::string root = t.path("tree");
    EXPECT_EQ(Walk(root, 2), (TextList{root, root + "/link"}));
    EXPECT_EQ(Walk(root, 3), (TextList{root, root + "/link", root + "/link/away"}));
}

// Records what the visitor saw and what the walk reported as unreadable.
struct RecordingVisitor final : FolderVisitor {
    // Folder indices in the order FolderListed was called.
    std::vector<std::size_t> indices;
    void FolderListed(std::size_t folderIndex, platform::FolderListing&) override {
        indices.push_back(folderIndex);
    }
};

struct UnreadableHooks final : SearchHooks {
    // Each path the walk could not list, with its errno.
    std::vector<std::pair<std::string, int>> reported;
    bool stopRequested() const override { return false; }
    void unreadable(const std::string& path, int error) override {
        reported.emplace_back(path, error);
    }
};

// a/toC leads to c, already walked. out and out2 lead to the same folder, which is walked once,
// through the first link met. A link to a missing target is neither listed nor reported.
TEST(FolderWalkTest, VisitorSeesEachListedFolderOnceInListOrder) {
    TempTree t;
    TempTree other;
    other.dir("o/p");
    t.dir("a/b");
    t.dir("c");
    t.link("a/toC", "../c");
    t.link("c/out", other.path("o"));
    t.link("c/out2", other.path("o"));
    t.link("c/missing", other.path("gone"));
    TextList list;
    UnreadableHooks hooks;
    RecordingVisitor visitor;
    WalkFolders(t.root(), WalkOptions{}, list, hooks, &visitor);
    EXPECT_EQ(list.size(), 6u) << Join(list); // ., a, a/b, c, and o and o/p through one link
    std::vector<std::size_t> expected(list.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = i;
    EXPECT_EQ(visitor.indices, expected);
    EXPECT_TRUE(hooks.reported.empty());
}

// An unreadable folder stays in the list without its sub-folders and is reported with EACCES. So
// is a link whose target cannot be read. The walk goes on to its siblings.
TEST(FolderWalkTest, UnlistableFolderStaysWithoutSubFoldersAndIsReported) {
    TempTree t;
    t.dir("tree/denied/hidden");
    t.dir("tree/open/sub");
    t.dir("tree/after");
    t.dir("locked/inside");
    t.link("tree/toLocked", "../locked");
    t.chmod("tree/denied", 0);
    t.chmod("locked", 0);
    ::chmod(t.root().c_str(), 0755);
    const std::string root = t.path("tree");
    // The result is one text so it can come back whole from RunWithoutRights.
    auto walk = [root] {
        TextList list;
        UnreadableHooks hooks;
        ListFolders(root, 0, list, hooks);
        std::string out = Join(list) + "reported:\n";
        for (const auto& [path, error] : hooks.reported)
            out += path + " " + std::to_string(error) + "\n";
        return out;
    };
    std::string got = RightsCannotBeDenied() ? RunWithoutRights(walk) : walk();
    // A text starting with "child failed" means the walk gave no result to check.
    ASSERT_FALSE(got.starts_with("child failed")) << got;
    std::istringstream lines(got);
    std::set<std::string> relative;
    std::string line;
    // Lines before the "reported:" marker are the folders listed.
    while (std::getline(lines, line) && line != "reported:")
        relative.insert(line == root ? "." : line.substr(root.size() + 1));
    EXPECT_EQ(relative,
              (std::set<std::string>{".", "denied", "open", "open/sub", "after", "toLocked"}));
    std::set<std::string> reported;
    while (std::getline(lines, line))
        reported.insert(line);
    // Each reported line ends with a space and the errno number.
    const std::string denied = " " + std::to_string(EACCES);
    EXPECT_EQ(reported,
              (std::set<std::string>{root + "/denied" + denied, root + "/toLocked" + denied}));
}

// A missing root or a root that is a file is still listed alone. The count is 1, with ENOENT or
// ENOTDIR reported.
TEST(FolderWalkTest, RootThatCannotBeListedStaysAloneAndIsReported) {
    TempTree t;
    t.file("file");
    const struct {
        const char* name;
        int error;
    } rows[] = {{"missing", ENOENT}, {"file", ENOTDIR}};
    for (const auto& row : rows) {
        TextList list;
        UnreadableHooks hooks;
        EXPECT_EQ(ListFolders(t.path(row.name), 0, list, hooks), 1) << row.name;
        EXPECT_EQ(list, TextList{t.path(row.name)});
        EXPECT_EQ(hooks.reported,
                  (std::vector<std::pair<std::string, int>>{{t.path(row.name), row.error}}));
    }
}

TEST(FolderWalkTest, StopKeepsTheFoldersFoundSoFar) {
    TempTree t;
    for (const char* p : {"a/a1/a11", "a/a2", "b/b1", "c"})
        t.dir(p);
    t.file("a/f1");
    t.file("b/f2");
    TextList full = Walk(t.root(), 0);
    // For each stop point, the walk must ask no more after the first stop. What it found must be
    // the start of the full list.
    for (int stopAt = 1; stopAt < 10; ++stopAt) {
        StopAtCheck hooks;
        hooks.stopAt = stopAt;
        TextList part = Walk(t.root(), 0, hooks);
        SCOPED_TRACE("stop at check " + std::to_string(stopAt));
        EXPECT_EQ(hooks.checks, stopAt) << "the walk went on after the stop";
        ASSERT_FALSE(part.empty());
        ASSERT_LE(part.size(), full.size());
        // Stopping at the first check leaves only the root.
        if (stopAt == 1) {
            EXPECT_EQ(part, TextList{t.root()});
        }
        EXPECT_EQ(TextList(full.begin(), full.begin() + part.size()), part);
    }
}

TEST(FolderWalkTest, StopFlagTestedBeforeEveryEntry) {
    TempTree t;
    t.dir("a/b");
    t.file("f1");
    t.file("a/f2");
    t.file("a/b/f3");
    StopAtCheck hooks;
    // With stopAt 0 no stop is ever asked for, so the count is the number of entries read.
    Walk(t.root(), 0, hooks);
    EXPECT_EQ(hooks.checks, 5); // a, f1; b, f2; f3
}

TEST(FolderWalkTest, PathsPastPathMaxAreWalked) {
    TempTree t;
    const std::string name(120, 'n');
    std::string chain;
    // 40 names of 120 bytes give more than 4096 bytes, past the usual path limit.
    for (int i = 0; i < 40; ++i)
        chain += (i ? "/" : "") + name;
    // Two siblings at the bottom: the second is opened through its whole path.
    t.longDir(chain + "/p/z");
    t.longDir(chain + "/q/z");
    TextList list = Walk(t.root(), 0);
    // The root, the 40 chain folders, then p, p/z, q and q/z.
    ASSERT_EQ(list.size(), 45u);
    const std::string base = t.path(chain);
    EXPECT_GT(base.size(), 4096u);
    // The last four entries are the bottom folders; their sibling order is the file system's, so
    // they are compared as a set.
    std::set<std::string> bottom(list.end() - 4, list.end());
    EXPECT_EQ(bottom,
              (std::set<std::string>{base + "/p", base + "/p/z", base + "/q", base + "/q/z"}));
    ExpectPreorder(list);
}

struct ThrowingHooks final : SearchHooks {
    // Every stop test throws, so the walk's handling of an allocation failure is reached at its
    // first entry.
    bool stopRequested() const override { throw std::bad_alloc(); }
};

TEST(FolderWalkDeathTest, OutOfMemoryEndsTheProcess) {
    TempTree t;
    t.dir("a");
    // The walk must not let the exception out. It writes exactly that one line to standard error
    // and exits with code 1.
    EXPECT_EXIT(
        {
            TextList list;
            ThrowingHooks hooks;
            ListFolders(t.root(), 0, list, hooks);
        },
        testing::ExitedWithCode(1), "^kill_space:malloc: Cannot allocate memory\n$");
}

} // namespace
