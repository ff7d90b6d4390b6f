// SPDX-License-Identifier: GPL-3.0-or-later
// Folders and files left out by name, and the size and time bounds: the walk as the collection's
// visitor steers it, and the files a search collects and lists with them.

#include "engine/FileFilters.h"
#include "engine/FileCollection.h"
#include "engine/FolderWalk.h"
#include "engine/KeywordMatching.h"
#include "engine/SearchRun.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

using namespace sorvane;
using namespace std::chrono_literals;

namespace {

// One row: the text handed to SplitExcludeList and the names it must give back, in order.
struct SplitCase {
    const char* name;
    std::string text;
    TextList names;
};

// The rows show several rules. Blanks are trimmed from both ends of a name but kept inside it. The
// full-width comma and full-width space of the third row act like a comma and a blank. Empty
// pieces are dropped, so a text of only blanks and commas gives no names. Wildcard characters pass
// through untouched.
TEST(SplitExcludeListTest, NamesWithoutBlanksAtAnyComma) {
    const SplitCase cases[] = {
        {"Plain", ".git,node_modules", {".git", "node_modules"}},
        {"BlanksAround", " .git , node_modules\t", {".git", "node_modules"}},
        {"FullWidthCommaAndSpace",
         ".git，\xE3\x80\x80node_modules\xE3\x80\x80",
         {".git", "node_modules"}},
        {"BlankInsideKept", " my folder ,x", {"my folder", "x"}},
        {"OnlyBlanksAndCommas", " , ，\xE3\x80\x80,", {}},
        {"Empty", "", {}},
        {"WildcardsKept", "*.bak,build?", {"*.bak", "build?"}},
    };
    // The row's name goes into the failure message so a failing row can be told apart from the
    // others.
    for (const SplitCase& c : cases)
        EXPECT_EQ(SplitExcludeList(c.text), c.names) << c.name;
}

// any() turns on whether a bound is present, not on its value. An exclude text that splits to no
// names counts as no filter. A size bound of zero or a default-made FileTime still counts.
TEST(FileFiltersTest, AnySaysWhetherAFilterCanLeaveAFileOut) {
    EXPECT_FALSE(FileFilters{}.any());
    EXPECT_FALSE(FileFilters{.exclude = " ,，"}.any());
    EXPECT_TRUE(FileFilters{.exclude = ".git"}.any());
    EXPECT_TRUE(FileFilters{.minSize = 0}.any());
    EXPECT_TRUE(FileFilters{.changedBefore = FileTime{}}.any());
}

// Remembers what it was asked and refuses the names in `refused`.
struct SteeringVisitor final : FolderVisitor {
    // Names for which EnterFolder answers false, matched whole and with case by std::find.
    TextList refused;
    // Every name the walk offered, refused or not, in the order it was asked.
    TextList asked;
    // Answering false makes the walk drop the folder: it is neither listed nor looked into.
    bool EnterFolder(std::string_view name) override {
        asked.emplace_back(name);
        return std::find(refused.begin(), refused.end(), name) == refused.end();
    }
    // Listings are not needed here; the test checks only the folder list and the names asked.
    void FolderListed(std::size_t, platform::FolderListing&) override {}
};

TEST(FolderWalkSteeringTest, RefusedFolderIsNeitherListedNorLookedInto) {
    TempTree t;
    // Two levels below skip show that refusing a folder also hides everything under it.
    t.dir("skip/inner/deeper");
    t.dir("keep/sub");
    TextList list;
    NoHooks hooks;
    SteeringVisitor visitor;
    visitor.refused = {"skip"};
    WalkFolders(t.root(), WalkOptions{}, list, hooks, &visitor);
    // Sibling order is the file system's, so both lists are sorted before they are compared.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (TextList{t.root(), t.path("keep"), t.path("keep/sub")}));
    // inner and deeper are absent because skip was refused before they could be reached.
    std::sort(visitor.asked.begin(), visitor.asked.end());
    EXPECT_EQ(visitor.asked, (TextList{"keep", "skip", "sub"})); // never the first folder
}

// Sets the time of last change of `path` (a link itself is not changed: its target is).
void SetChanged(const std::string& path, FileTime when) {
    // The time is split into whole seconds plus the leftover nanoseconds that timespec wants.
    // floor rather than truncation keeps tv_nsec in 0..999999999. For kEdge - 1ns this gives one
    // second before the edge plus 999999999 ns.
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    timespec times[2];
    times[0].tv_sec = seconds.count();
    times[0].tv_nsec = static_cast<long>((since - seconds).count());
    // Slot 0 is the access time and slot 1 the modification time; both get the same value.
    times[1] = times[0];
    // Flags 0 follow a link, so a link's target is changed. An ASSERT inside a void helper returns
    // only from the helper, not from the calling test.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// 2026-06-01 00:00:00 UTC.
const FileTime kEdge{std::chrono::seconds(1'780'272'000)};

// A fresh tree for each test, in three regions: names and links for exclusion, sizes around 1024
// bytes, and times around kEdge.
class FilteredCollectionTest : public testing::Test {
protected:
    void SetUp() override {
        t.file("a.txt");
        // .git holds files at two levels, so a depth of 2 keeps config but drops objects/o1.
        t.file(".git/config");
        t.file(".git/objects/o1");
        t.file("src/main.c");
        t.file("src/keep.bak");
        t.file("src/node_modules/lib/x.js");
        t.file("node_modules/pkg/index.js");
        // This name differs from node_modules by case and a trailing digit. The exact name leaves
        // it in; NODE_* without regard to case takes it out.
        t.file("Node_Modules2/y.js");
        t.link("shortcut", "node_modules/pkg"); // into an excluded folder
        t.link("libs", "src/node_modules/lib"); // into a folder inside an excluded one
        t.link("vendor", "src");                // walked already under its real path

        t.file("sizes/empty");
        // k_1, k and k1 hold 1023, 1024 and 1025 bytes, so each size bound is tried on both sides
        // of its edge.
        t.file("sizes/k_1", std::string(1023, 'x'));
        t.file("sizes/k", std::string(1024, 'x'));
        t.file("sizes/k1", std::string(1025, 'x'));
        t.link("sizes/dangling", "missing"); // no size, no time of its own to take

        // old and justBefore lie 1s and 1ns before kEdge, edge lies on it, and new lies 1s after.
        SetChanged(t.file("times/old"), kEdge - 1s);
        SetChanged(t.file("times/justBefore"), kEdge - 1ns);
        SetChanged(t.file("times/edge"), kEdge);
        SetChanged(t.file("times/new"), kEdge + 1s);
    }

    // The relative paths collected under `root` (relative too), sorted.
    std::vector<std::string> Collected(const std::string& root, const CollectOptions& options) {
        NoHooks hooks;
        FileList files;
        // An empty root means the tree itself, matching FilterCase::root.
        const std::string folder = root.empty() ? t.root() : t.path(root);
        // CollectFiles returns how many files it collected, which must equal the list's size.
        const std::int64_t count = CollectFiles(folder, options, files, hooks);
        EXPECT_EQ(count, static_cast<std::int64_t>(files.size()));
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < files.size(); ++i)
            paths.push_back(files.fullPath(i).substr(t.root().size() + 1));
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TempTree t;
};

struct FilterCase {
    const char* name;
    std::string root; // relative to the tree; "": the tree
    // 0 means no limit. 2 takes files of the root and of its direct sub-folders, as the
    // LinksAtADepthLimit row shows.
    int depth;
    FileFilters filters;
    std::vector<std::string> listed; // sorted
};

TEST_F(FilteredCollectionTest, ExcludedNamesAreNeitherWalkedNorCollected) {
    // Files collected with no filter. The links libs, shortcut and vendor add nothing here, since
    // their targets are walked under their real paths.
    const std::vector<std::string> tree = {
        ".git/config", ".git/objects/o1",           "Node_Modules2/y.js",
        "a.txt",       "node_modules/pkg/index.js", "src/keep.bak",
        "src/main.c",  "src/node_modules/lib/x.js"};
    // Rows show several rules. An excluded folder name matches at every level, with wildcards and
    // without regard to case. A name also excludes files (*.bak). The searched folder itself is
    // never dropped. At depth 2, links lead below the limit unless their target lies inside an
    // excluded folder. Excluding the names libs and vendor changes nothing, since no file came
    // through them.
    const FilterCase cases[] = {
        {"NoFilter", "", 0, {}, tree},
        {"ByName",
         "",
         0,
         {.exclude = ".git"},
         {"Node_Modules2/y.js", "a.txt", "node_modules/pkg/index.js", "src/keep.bak", "src/main.c",
          "src/node_modules/lib/x.js"}},
        {"ByWildcardWithoutRegardToCase",
         "",
         0,
         {.exclude = "NODE_*"},
         {".git/config", ".git/objects/o1", "a.txt", "src/keep.bak", "src/main.c"}},
        {"BlanksAndFullWidthCommas",
         "",
         0,
         {.exclude = " .git ，\tnode_modules\xE3\x80\x80"},
         {"Node_Modules2/y.js", "a.txt", "src/keep.bak", "src/main.c"}},
        {"FileNames", "src", 0, {.exclude = "*.bak"}, {"src/main.c", "src/node_modules/lib/x.js"}},
        {"SearchedFolderNamedLikeAnExclude",
         "node_modules",
         0,
         {.exclude = "node_modules"},
         {"node_modules/pkg/index.js"}},
        // Below the depth limit the real folders are never met, so the links alone lead there.
        {"LinksAtADepthLimit",
         "",
         2,
         {},
         {".git/config", "Node_Modules2/y.js", "a.txt", "libs/x.js", "shortcut/index.js",
          "src/keep.bak", "src/main.c"}},
        {"LinksIntoExcludedFoldersAtADepthLimit",
         "",
         2,
         {.exclude = "node_modules"},
         {".git/config", "Node_Modules2/y.js", "a.txt", "src/keep.bak", "src/main.c"}},
        {"LinkNamedLikeAnExclude", "", 0, {.exclude = "libs,vendor"}, tree},
    };
    for (const FilterCase& c : cases) {
        CollectOptions options;
        // "*" lets every name through, so only the filters narrow the list.
        options.patterns = "*";
        options.depth = c.depth;
        options.filters = c.filters;
        std::vector<std::string> listed = Collected(c.root, options);
        // The other parts of the fixture are not this test's.
        std::erase_if(listed, [](const std::string& path) {
            return path.starts_with("sizes/") || path.starts_with("times/");
        });
        EXPECT_EQ(listed, c.listed) << c.name;
    }
}

TEST_F(FilteredCollectionTest, SizeAndTimeBoundsAtTheirEdges) {
    // Size bounds include both ends, and a minimum above the maximum lets nothing through. The
    // dangling link has no size, so it passes only with no size bound, even 0..0. changedFrom
    // includes its edge and changedBefore excludes it, so [kEdge, kEdge + 1s) holds edge alone. In
    // the last row no times file passes both bounds at once.
    const FilterCase cases[] = {
        {"NoSizeBound",
         "sizes",
         0,
         {},
         {"sizes/dangling", "sizes/empty", "sizes/k", "sizes/k1", "sizes/k_1"}},
        {"AtLeast1K", "sizes", 0, {.minSize = 1024}, {"sizes/k", "sizes/k1"}},
        {"AtMost1KLess1", "sizes", 0, {.maxSize = 1023}, {"sizes/empty", "sizes/k_1"}},
        {"ExactlyNothing", "sizes", 0, {.minSize = 0, .maxSize = 0}, {"sizes/empty"}},
        {"Exactly1K", "sizes", 0, {.minSize = 1024, .maxSize = 1024}, {"sizes/k"}},
        {"EmptyRange", "sizes", 0, {.minSize = 1025, .maxSize = 1024}, {}},
        {"ChangedFromTheEdge", "times", 0, {.changedFrom = kEdge}, {"times/edge", "times/new"}},
        {"ChangedBeforeTheEdge",
         "times",
         0,
         {.changedBefore = kEdge},
         {"times/justBefore", "times/old"}},
        {"ChangedWithinOneSecond",
         "times",
         0,
         {.changedFrom = kEdge, .changedBefore = kEdge + 1s},
         {"times/edge"}},
        {"SizeAndTime", "times", 0, {.minSize = 1, .changedFrom = kEdge}, {}},
    };
    for (const FilterCase& c : cases) {
        CollectOptions options;
        options.patterns = "*";
        options.filters = c.filters;
        EXPECT_EQ(Collected(c.root, options), c.listed) << c.name;
    }
}

TEST_F(FilteredCollectionTest, SizesAreTakenOnceForBoundAndList) {
    CollectOptions options;
    // "k*" matches k, k1 and k_1; minSize then drops k_1, leaving two files.
    options.patterns = "k*";
    options.filters.minSize = 1024;
    NoHooks hooks;
    // Taken keeps in the list the sizes read for the bound. Later leaves kSizeNotTaken there even
    // though the bound needed them.
    for (FileSizes sizes : {FileSizes::Taken, FileSizes::Later}) {
        options.sizes = sizes;
        FileList files;
        CollectFiles(t.path("sizes"), options, files, hooks);
        ASSERT_EQ(files.size(), 2u);
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(files.fileSize(i), sizes == FileSizes::Taken
                                             ? (files.name(i) == "k" ? 1024 : 1025)
                                             : kSizeNotTaken);
    }
}

// Counts what a search reports.
struct CountingSink final : SearchSink {
    // Never asks to stop, so each search runs to its end.
    bool stopRequested() const override { return false; }
    void collectionDone(std::int64_t count) override { collectedCount = count; }
    void passed(std::size_t index) override { passedFiles.push_back(index); }
    // Stays -1 unless collectionDone is called, so the check for 2 also proves the call came.
    std::int64_t collectedCount = -1;
    // Indices into run.files() of the files whose content passed.
    std::vector<std::size_t> passedFiles;
};

TEST(FilteredSearchTest, FiltersNarrowWhatPatternsAndKeywordsFind) {
    TempTree t;
    // More than 1024 bytes, with the keyword at its start.
    const std::string big = "needle" + std::string(2000, ' ');
    // Each file but a.txt fails one step. small.txt fails the size, c.md the pattern, hay.txt the
    // keyword, .git/d.txt the exclusion, and old.txt the time. Only a.txt and hay.txt reach the
    // keyword step, hence the count of 2.
    t.file("keep/a.txt", big);
    t.file("keep/small.txt", "needle");
    t.file("keep/c.md", big);
    t.file("keep/hay.txt", std::string(2000, ' '));
    t.file(".git/d.txt", big);
    SetChanged(t.file("keep/old.txt", big), kEdge - 1s);
    // The same result is expected whether one thread or two share the work.
    for (unsigned threads : {1u, 2u}) {
        SearchInputs inputs;
        inputs.folder = t.root();
        // Upper-case pattern and keyword still find lower-case names and text.
        inputs.patterns = "*.TXT";
        inputs.keywords = "NEEDLE";
        inputs.threads = threads;
        inputs.filters = {.exclude = ".git", .minSize = 1024, .changedFrom = kEdge};
        SearchRun run(std::move(inputs));
        CountingSink sink;
        // Run must answer true for the sink's counts to be checked.
        ASSERT_TRUE(run.Run(sink));
        // Files failing a filter are not collected: they are not counted.
        EXPECT_EQ(sink.collectedCount, 2) << threads;
        ASSERT_EQ(sink.passedFiles.size(), 1u) << threads;
        EXPECT_EQ(run.files()->fullPath(sink.passedFiles[0]), t.path("keep/a.txt")) << threads;
    }
}

} // namespace
