#include "engine/FolderWalk.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <new>
#include <set>
#include <sstream>

using namespace sorvane;

namespace {

// Stops the walk at a chosen test of the stop flag (0: never) and counts the tests.
struct StopAtCheck final : SearchHooks {
    int stopAt = 0;
    mutable int checks = 0;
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
    for (std::size_t i = 1; i < list.size(); ++i) {
        std::string parent = list[i].substr(0, list[i].rfind('/'));
        if (parent.empty())
            parent = "/";
        const std::string& before = list[i - 1];
        EXPECT_TRUE(before == parent || before.starts_with(parent + "/"))
            << list[i] << " follows " << before;
    }
}

// Names of the sub-folders of `path` in the order the directory reports them.
std::vector<std::string> ReportedFolders(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        if (entry->d_type == DT_DIR && name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}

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

TEST_P(WalkDepthTest, TakesTheLevelsTheDepthAllows) {
    TempTree t;
    MakeLevels(t);
    TextList list = Walk(t.root(), GetParam().depth);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), t.root());
    EXPECT_EQ(Relative(list, t.root()), GetParam().folders);
    EXPECT_EQ(list.size(), GetParam().folders.size()) << "a folder was listed twice";
    ExpectPreorder(list);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WalkDepthTest,
    testing::Values(DepthCase{"NoLimit", 0, {".", "a", "a/b", "a/b/c", "a/b/c/d", "a/e", "x"}},
                    DepthCase{"RootAlone", 1, {"."}},
                    DepthCase{"DirectSubFolders", 2, {".", "a", "x"}},
                    DepthCase{"TwoLevels", 3, {".", "a", "x", "a/b", "a/e"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FolderWalkTest, FolderWithoutSubFoldersGivesItselfAlone) {
    TempTree t;
    t.file("only.txt");
    TextList list;
    NoHooks hooks;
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
    for (int i = 0; i < 40; ++i)
        t.dir("s" + std::to_string(i * 7919 % 1000));
    TextList list = Walk(t.root(), 0);
    std::vector<std::string> expected;
    for (const std::string& name : ReportedFolders(t.root()))
        expected.push_back(t.path(name));
    ASSERT_EQ(list.size(), 41u);
    EXPECT_EQ(std::vector<std::string>(list.begin() + 1, list.end()), expected);
}

TEST(FolderWalkTest, WholeSubtreeComesBeforeTheNextSibling) {
    TempTree t;
    for (const char* p : {"a/a1/a11", "a/a2", "b/b1/b11/b111", "b/b2", "c", "d/d1"})
        t.dir(p);
    TextList list = Walk(t.root(), 0);
    EXPECT_EQ(list.size(), 13u);
    ExpectPreorder(list);
}

TEST(FolderWalkTest, HiddenFoldersWalkedDotEntriesNot) {
    TempTree t;
    t.dir(".hidden/inner");
    t.dir("..twodots");
    t.file(".dotfile");
    EXPECT_EQ(Relative(Walk(t.root(), 0), t.root()),
              (std::set<std::string>{".", ".hidden", ".hidden/inner", "..twodots"}));
}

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

TEST(FolderWalkTest, FileSystemRootGivesDoubledSeparators) {
    struct stat st {};
    if (::stat("/tmp", &st) != 0 || !S_ISDIR(st.st_mode))
        GTEST_SKIP() << "no /tmp folder to look for";
    TextList list = Walk("/", 2);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "/");
    for (std::size_t i = 1; i < list.size(); ++i) {
        EXPECT_TRUE(list[i].starts_with("//")) << list[i];
        EXPECT_EQ(list[i].find('/', 2), std::string::npos) << list[i] << " is too deep";
    }
    EXPECT_NE(std::find(list.begin(), list.end(), "//tmp"), list.end());
}

TEST(FolderWalkTest, LinkToFolderIsWalked) {
    TempTree t;
    t.dir("real/sub");
    t.link("inside", "real");
    TempTree other;
    other.dir("far/away");
    t.link("outside", other.path("far"));
    EXPECT_EQ(Relative(Walk(t.root(), 0), t.root()),
              (std::set<std::string>{".", "real", "real/sub", "inside", "inside/sub", "outside",
                                     "outside/away"}));
}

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

TEST(FolderWalkTest, CrossLinkedFoldersEnd) {
    TempTree t;
    t.dir("a");
    t.dir("b");
    t.link("a/toB", "../b");
    t.link("b/toA", "../a");
    // Each link is walked once from the other side; going back through the other link would
    // meet a folder already above.
    EXPECT_EQ(Relative(Walk(t.root(), 0), t.root()),
              (std::set<std::string>{".", "a", "a/toB", "b", "b/toA"}));
}

TEST(FolderWalkTest, UnlistableFolderStaysWithoutSubFolders) {
    TempTree t;
    t.dir("denied/hidden");
    t.dir("open/sub");
    t.dir("after");
    t.chmod("denied", 0);
    ::chmod(t.root().c_str(), 0755);
    const std::string root = t.root();
    auto walk = [root] { return Join(Walk(root, 0)); };
    std::string got = RightsCannotBeDenied() ? RunWithoutRights(walk) : walk();
    ASSERT_FALSE(got.starts_with("child failed")) << got;
    std::istringstream lines(got);
    std::set<std::string> relative;
    for (std::string line; std::getline(lines, line);)
        relative.insert(line == root ? "." : line.substr(root.size() + 1));
    EXPECT_EQ(relative, (std::set<std::string>{".", "denied", "open", "open/sub", "after"}));
}

TEST(FolderWalkTest, MissingRootGivesItselfAlone) {
    TempTree t;
    TextList list;
    NoHooks hooks;
    EXPECT_EQ(ListFolders(t.path("missing"), 0, list, hooks), 1);
    EXPECT_EQ(list, TextList{t.path("missing")});
}

TEST(FolderWalkTest, StopKeepsTheFoldersFoundSoFar) {
    TempTree t;
    for (const char* p : {"a/a1/a11", "a/a2", "b/b1", "c"})
        t.dir(p);
    t.file("a/f1");
    t.file("b/f2");
    TextList full = Walk(t.root(), 0);
    for (int stopAt = 1; stopAt < 10; ++stopAt) {
        StopAtCheck hooks;
        hooks.stopAt = stopAt;
        TextList part = Walk(t.root(), 0, hooks);
        SCOPED_TRACE("stop at check " + std::to_string(stopAt));
        EXPECT_EQ(hooks.checks, stopAt) << "the walk went on after the stop";
        ASSERT_FALSE(part.empty());
        ASSERT_LE(part.size(), full.size());
        if (stopAt == 1) {
            EXPECT_EQ(part, TextList{t.root()});
        }
        EXPECT_EQ(TextList(full.begin(), full.begin() + part.size()), part);
    }
}

TEST(FolderWalkTest, PumpsBeforeEveryEntry) {
    TempTree t;
    t.dir("a/b");
    t.file("f1");
    t.file("a/f2");
    t.file("a/b/f3");
    StopAtCheck hooks;
    Walk(t.root(), 0, hooks);
    EXPECT_EQ(hooks.checks, 5); // a, f1; b, f2; f3
}

TEST(FolderWalkTest, PathsPastPathMaxAreWalked) {
    TempTree t;
    const std::string name(120, 'n');
    std::string chain;
    for (int i = 0; i < 40; ++i)
        chain += (i ? "/" : "") + name;
    // Two siblings at the bottom: the second is opened through its whole path.
    t.longDir(chain + "/p/z");
    t.longDir(chain + "/q/z");
    TextList list = Walk(t.root(), 0);
    ASSERT_EQ(list.size(), 45u);
    const std::string base = t.path(chain);
    EXPECT_GT(base.size(), 4096u);
    std::set<std::string> bottom(list.end() - 4, list.end());
    EXPECT_EQ(bottom,
              (std::set<std::string>{base + "/p", base + "/p/z", base + "/q", base + "/q/z"}));
    ExpectPreorder(list);
}

struct ThrowingHooks final : SearchHooks {
    bool stopRequested() const override { throw std::bad_alloc(); }
};

TEST(FolderWalkDeathTest, OutOfMemoryEndsTheProcess) {
    TempTree t;
    t.dir("a");
    EXPECT_EXIT(
        {
            TextList list;
            ThrowingHooks hooks;
            ListFolders(t.root(), 0, list, hooks);
        },
        testing::ExitedWithCode(1), "^kill_space:malloc: Cannot allocate memory\n$");
}

} // namespace
