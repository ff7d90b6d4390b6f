// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/FileCollection.h"

#include "engine/FolderWalk.h"

#include "FileListSupport.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <sstream>

using namespace sorvane;

namespace {

// Records every collected() call; can stop at the test of the stop flag after a chosen
// collected() call, or at a chosen test.
struct RecordingHooks final : SearchHooks {
    // When counts reaches this size, the next stop check trips; the > 0 test keeps the default of
    // 0 from tripping a check made before anything is collected.
    int stopAfterCollected = 0; // 0: never
    // Compared after the increment, so the first check is number 1 and the default 0 never
    // matches.
    int stopAtCheck = 0;        // 0: never
    // Mutable because stopRequested is const yet must count its calls and latch the stop.
    mutable int checks = 0;
    std::vector<std::int64_t> counts;
    // Once set, it stays set, so every later check also asks to stop.
    mutable bool stop = false;
    // Example with stopAtCheck = 2: the first call returns false and the second sets stop and
    // returns true, as does every call after it.
    bool stopRequested() const override {
        ++checks;
        if (checks == stopAtCheck ||
            (stopAfterCollected > 0 && static_cast<int>(counts.size()) == stopAfterCollected))
            stop = true;
        return stop;
    }
    // Keeps each running count in the order it is reported, so tests can compare the whole
    // sequence.
    void collected(std::int64_t count) override { counts.push_back(count); }
};

// Runs CollectFiles into a fresh list, checks that the returned count equals the number of
// records, passes the count out when asked, and returns the records as FileFullInfo values.
std::vector<FileFullInfo> Collect(const std::string& root, const std::string& patterns, int depth,
                                  SearchHooks& hooks, std::int64_t* returned = nullptr) {
    FileList files;
    std::int64_t n = CollectFiles(root, patterns, depth, files, hooks);
    EXPECT_EQ(n, static_cast<std::int64_t>(files.size())) << "count differs from records";
    if (returned)
        *returned = n;
    return Records(files);
}

// The plain form uses NoHooks and depth 0, which the NoLimit row below shows means no depth limit.
std::vector<FileFullInfo> Collect(const std::string& root, const std::string& patterns,
                                  int depth = 0) {
    NoHooks hooks;
    return Collect(root, patterns, depth, hooks);
}

// Paths relative to `root`, in list order.
std::vector<std::string> Relative(const std::vector<FileFullInfo>& files, const std::string& root) {
    std::vector<std::string> out;
    for (const FileFullInfo& f : files)
        out.push_back(f.fullPath.substr(root.size() + 1));
    return out;
}

// A set for tests where only membership matters, not order.
std::set<std::string> RelativeSet(const std::vector<FileFullInfo>& files, const std::string& root) {
    auto list = Relative(files, root);
    return {list.begin(), list.end()};
}

// a.txt matches both patterns but is kept once, in the "*.txt" group; zz.dat matches neither
// pattern, so 3 files remain.
TEST(FileCollectionTest, FirstPatternKeepsThePlaceOfARepeat) {
    TempTree t;
    for (const char* name : {"a.txt", "b.txt", "abc.log", "zz.dat"})
        t.file(name);
    RecordingHooks hooks;
    std::int64_t n = 0;
    auto got = Relative(Collect(t.root(), "*.txt,a*", 0, hooks, &n), t.root());
    ASSERT_EQ(n, 3);
    // The "*.txt" finds come first, in listing order; "a*" adds only abc.log.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 2),
              (std::set<std::string>{"a.txt", "b.txt"}));
    // abc.log comes last because only the second pattern, "a*", takes it.
    EXPECT_EQ(got[2], "abc.log");
    // The count shown grows with each collected file; the repeat of a.txt shows nothing new.
    EXPECT_EQ(hooks.counts, (std::vector<std::int64_t>{1, 2, 3}));
}

// All "*.h" finds come before all "*.c" finds whatever the listing order; within one pattern the
// listing order is not fixed, so each group is compared as a set.
TEST(FileCollectionTest, PatternOrderBeforeListingOrder) {
    TempTree t;
    for (const char* name : {"1.c", "2.h", "3.c", "4.h", "5.c"})
        t.file(name);
    auto got = Relative(Collect(t.root(), "*.h,*.c"), t.root());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 2),
              (std::set<std::string>{"2.h", "4.h"}));
    EXPECT_EQ(std::set<std::string>(got.begin() + 2, got.end()),
              (std::set<std::string>{"1.c", "3.c", "5.c"}));
}

// Each folder holds exactly one f.txt, so the files must line up one to one with ListFolders' walk
// order, root first.
TEST(FileCollectionTest, FoldersInWalkOrderRootFirst) {
    TempTree t;
    for (const char* p : {"f.txt", "a/f.txt", "a/b/f.txt", "c/f.txt", "c/d/f.txt", "e/f.txt"})
        t.file(p);
    auto files = Collect(t.root(), "*");
    TextList folders;
    NoHooks hooks;
    ListFolders(t.root(), 0, folders, hooks);
    ASSERT_EQ(files.size(), folders.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(files[i].fullPath, folders[i] + "/f.txt");
}

// The name becomes the test's suffix through the lambda passed to the instantiation.
struct DepthCase {
    const char* name;
    int depth;
    std::set<std::string> files;
};

class CollectDepthTest : public testing::TestWithParam<DepthCase> {};

// 0.txt lies at the root, a/1.txt and x/1.txt one level down, a/b/2.txt two levels down, and
// a/b/c/3.txt three levels down.
TEST_P(CollectDepthTest, TakesFilesOfTheLevelsTheDepthAllows) {
    TempTree t;
    for (const char* p : {"0.txt", "a/1.txt", "a/b/2.txt", "a/b/c/3.txt", "x/1.txt"})
        t.file(p);
    EXPECT_EQ(RelativeSet(Collect(t.root(), "*.txt", GetParam().depth), t.root()),
              GetParam().files);
}

// Depth counts levels with the root as level 1: depth 1 keeps 0.txt alone, depth 2 adds the direct
// subfolders, and depth 3 adds a/b but not a/b/c.
INSTANTIATE_TEST_SUITE_P(
    Rows, CollectDepthTest,
    testing::Values(
        DepthCase{"NoLimit", 0, {"0.txt", "a/1.txt", "a/b/2.txt", "a/b/c/3.txt", "x/1.txt"}},
        DepthCase{"RootAlone", 1, {"0.txt"}},
        DepthCase{"DirectSubFolders", 2, {"0.txt", "a/1.txt", "x/1.txt"}},
        DepthCase{"TwoLevels", 3, {"0.txt", "a/1.txt", "a/b/2.txt", "x/1.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    std::string patterns;
    std::set<std::string> files;
};

class CollectNamesTest : public testing::TestWithParam<NameCase> {};

// Names with wildcard characters, brackets, blanks, dots and bytes that are no UTF-8 are plain
// names; only the pattern's own "*" and "?" are wildcards.
TEST_P(CollectNamesTest, MatchesNamesByTheirTrueBytes) {
    TempTree t;
    // "*" and "q?" are real file names here, and one name holds bytes that are not valid UTF-8.
    for (const char* name : {"[1].txt", "1.txt", "*", "q?", "qq", "\xFF\xFE.bin", " x.jsp", "y.jsp",
                             ".hidden", "UPPER.TXT", "中.txt"})
        t.file(name);
    EXPECT_EQ(RelativeSet(Collect(t.root(), GetParam().patterns), t.root()), GetParam().files);
}

// "?" matches only the one-byte name "*"; with "中.txt" it takes one whole multi-byte character,
// and with invalid bytes it takes a single byte. The blank after the comma stays in " *.jsp", so
// only " x.jsp" matches and y.jsp does not; "*.txt" also takes UPPER.TXT.
INSTANTIATE_TEST_SUITE_P(
    Rows, CollectNamesTest,
    testing::Values(NameCase{"StarTakesEveryFile",
                             "*",
                             {"[1].txt", "1.txt", "*", "q?", "qq", "\xFF\xFE.bin", " x.jsp",
                              "y.jsp", ".hidden", "UPPER.TXT", "中.txt"}},
                    NameCase{"BracketsAreLiteral", "[1].txt", {"[1].txt"}},
                    NameCase{"QuestionTakesOneCharacter", "?", {"*"}},
                    NameCase{"QuestionAfterLetter", "q?", {"q?", "qq"}},
                    NameCase{"InvalidUtf8ByByte", "??.bin", {"\xFF\xFE.bin"}},
                    NameCase{"OneChineseCharacter", "?.txt", {"1.txt", "中.txt"}},
                    NameCase{"BlankLedPatternNeedsABlank",
                             "*.txt, *.jsp",
                             {"[1].txt", "1.txt", "UPPER.TXT", "中.txt", " x.jsp"}},
                    NameCase{"HiddenNamesAreOrdinary", ".*", {".hidden"}},
                    NameCase{"NoMatch", "*.none", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Repeats are removed by exact bytes, so names that differ only in case stay two files, and
// report.txt, matched by both patterns, appears once.
TEST(FileCollectionTest, NamesDifferingInCaseAreTwoFiles) {
    TempTree t;
    t.file("Report.txt", "1");
    t.file("report.txt", "22");
    auto files = Collect(t.root(), "*.txt,report.txt");
    EXPECT_EQ(RelativeSet(files, t.root()), (std::set<std::string>{"Report.txt", "report.txt"}));
}

// The full path keeps the root exactly as given, capital letters included.
TEST(FileCollectionTest, RootTypedAsGivenNotLowercased) {
    TempTree t;
    t.file("Upper/Case/f.txt");
    auto files = Collect(t.path("Upper/Case"), "*");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].fullPath, t.path("Upper/Case/f.txt"));
}

// A pattern string that holds no pattern yields 0 and reports no counts. The record already in the
// list stays untouched, which shows that collection appends rather than clears.
TEST(FileCollectionTest, OnlyCommasCollectNothing) {
    TempTree t;
    t.file("a.txt");
    FileList files = ListOf({"/kept/a"});
    RecordingHooks hooks;
    EXPECT_EQ(CollectFiles(t.root(), ",,\xEF\xBC\x8C,", 0, files, hooks), 0);
    EXPECT_EQ(Records(files), (std::vector<FileFullInfo>{{"/kept/a", 0}}));
    EXPECT_TRUE(hooks.counts.empty());
}

// Neither a folder nor a link to a folder is collected, even when its name matches.
TEST(FileCollectionTest, FoldersAreNeverCollected) {
    TempTree t;
    t.dir("folder.txt");
    t.link("linked.txt", "folder.txt");
    t.file("file.txt");
    EXPECT_EQ(RelativeSet(Collect(t.root(), "*"), t.root()), (std::set<std::string>{"file.txt"}));
}

// A file, a link to it, a dangling link and a FIFO.
void MakeEntriesOfEveryKind(TempTree& t) {
    t.file("plain", "12345");
    t.link("toPlain", "plain");
    // "gone" is never made, so this link points at nothing.
    t.link("dangling", "gone");
    t.fifo("pipe");
}

// The link reports its target's size of 5 bytes; the dangling link and the FIFO report 0.
TEST(FileCollectionTest, EntriesOfEveryKindWithTheirSizes) {
    TempTree t;
    MakeEntriesOfEveryKind(t);
    std::map<std::string, std::int64_t> sizes;
    for (const FileFullInfo& f : Collect(t.root(), "*"))
        sizes[f.fullPath.substr(t.root().size() + 1)] = f.fileSize;
    EXPECT_EQ(sizes, (std::map<std::string, std::int64_t>{
                         {"plain", 5}, {"toPlain", 5}, {"dangling", 0}, {"pipe", 0}}));
}

// Only a name the listing gave as a regular file may be opened without the O_PATH look first.
TEST(FileCollectionTest, OnlyRegularFilesAreMarkedAsListedRegular) {
    // Only "plain" is flagged: the link to it is listed as a link, not as a regular file.
    TempTree t;
    MakeEntriesOfEveryKind(t);
    FileList files;
    NoHooks hooks;
    CollectFiles(t.root(), "*", 0, files, hooks);
    std::map<std::string, bool> regular;
    for (std::size_t i = 0; i < files.size(); ++i)
        regular[std::string(files.name(i))] = files.listedRegular(i);
    EXPECT_EQ(regular,
              (std::map<std::string, bool>{
                  {"plain", true}, {"toPlain", false}, {"dangling", false}, {"pipe", false}}));
}

TEST(FileCollectionTest, SizesPast4GiBAreTrue) {
    TempTree t;
    // 5 << 30 is 5368709120 bytes, past what 32 bits can hold.
    const std::int64_t size = 5LL << 30;
    // "end" is written at size - 3, so the file ends at exactly `size` bytes while most of it
    // stays unwritten.
    t.sparse("big.bin", size, size - 3, "end");
    auto files = Collect(t.root(), "*.bin");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].fileSize, size);
}

// Sizes left for later: the same records in the same order, and each size, taken afterwards,
// is the one the collection would have taken.
TEST(FileCollectionTest, SizesLeftForLaterAreTakenAlike) {
    TempTree t;
    MakeEntriesOfEveryKind(t);
    t.sparse("sub/big.bin", 5LL << 30, (5LL << 30) - 3, "end");
    std::string chain;
    // 40 parts of 120 bytes joined by 39 slashes make 4839 bytes, beyond 4096.
    for (int i = 0; i < 40; ++i)
        chain += (i ? "/" : "") + std::string(120, 'n');
    t.longFile(chain + "/deep.txt", "1234567");

    // The six records are plain, toPlain, dangling, pipe, sub/big.bin and the deep file.
    const auto taken = Collect(t.root(), "*");
    NoHooks hooks;
    FileList laterList;
    // With FileSizes::Later, each record holds kSizeNotTaken until FileSizeOf fills it in.
    EXPECT_EQ(CollectFiles(t.root(), "*", 0, laterList, hooks, FileSizes::Later),
              static_cast<std::int64_t>(taken.size()));
    const std::vector<FileFullInfo> later = Records(laterList);
    ASSERT_EQ(later.size(), taken.size());
    ASSERT_EQ(taken.size(), 6u);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(later[i].fullPath, taken[i].fullPath);
        EXPECT_EQ(later[i].fileSize, kSizeNotTaken) << later[i].fullPath;
        EXPECT_EQ(FileSizeOf(later[i].fullPath), taken[i].fileSize) << later[i].fullPath;
    }
    // A path that does not exist gives 0, the same as the dangling link.
    EXPECT_EQ(FileSizeOf(t.path("never-made")), 0);
}

// The alias link leads to the same folder, so f.txt is listed only once, under real/.
TEST(FileCollectionTest, FileBehindLinkedFolderListedOnceUnderItsRealPath) {
    TempTree t;
    t.file("real/f.txt", "abc");
    t.link("alias", "real");
    auto files = Collect(t.root(), "*.txt");
    EXPECT_EQ(RelativeSet(files, t.root()), (std::set<std::string>{"real/f.txt"}));
    for (const FileFullInfo& f : files)
        EXPECT_EQ(f.fileSize, 3);
}

// "up" leads to the parent and "self" to its own folder; the walk still ends, and each file
// appears once.
TEST(FileCollectionTest, LinkLoopEndsEachFileOnce) {
    TempTree t;
    t.file("top.txt");
    t.file("a/in.txt");
    t.link("a/up", "..");
    t.link("a/self", ".");
    EXPECT_EQ(RelativeSet(Collect(t.root(), "*"), t.root()),
              (std::set<std::string>{"top.txt", "a/in.txt"}));
}

// The root's trailing slash is kept and another separator is added, giving "//". Depth 2 reaches
// sub/.
TEST(FileCollectionTest, RootWithTrailingSlashDoublesTheSeparator) {
    TempTree t;
    t.file("f.txt");
    t.file("sub/g.txt");
    auto files = Collect(t.root() + "/", "*.txt", 2);
    std::set<std::string> paths;
    for (const FileFullInfo& f : files)
        paths.insert(f.fullPath);
    EXPECT_EQ(paths, (std::set<std::string>{t.root() + "//f.txt", t.root() + "//sub/g.txt"}));
}

// Paths longer than 4096 bytes are still collected with their sizes, and a folder's files come
// before those of its subfolder x.
TEST(FileCollectionTest, PathsPastPathMaxAreCollected) {
    TempTree t;
    std::string chain;
    for (int i = 0; i < 40; ++i)
        chain += (i ? "/" : "") + std::string(120, 'n');
    t.longFile(chain + "/deep.txt", "1234567");
    t.longFile(chain + "/x/deeper.txt", "12");
    auto files = Collect(t.root(), "*.txt");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].fullPath, t.path(chain + "/deep.txt"));
    EXPECT_GT(files[0].fullPath.size(), 4096u);
    EXPECT_EQ(files[0].fileSize, 7);
    EXPECT_EQ(files[1].fullPath, t.path(chain + "/x/deeper.txt"));
    EXPECT_EQ(files[1].fileSize, 2);
}

TEST(FileCollectionTest, UnlistableFolderPassedOverSiblingsCollected) {
    TempTree t;
    t.file("denied/secret.txt");
    t.file("denied/inner/secret2.txt");
    t.file("open/visible.txt");
    t.file("top.txt");
    // With mode 0 the folder cannot be listed, so both its files, including the one in inner/,
    // must be left out.
    t.chmod("denied", 0);
    ::chmod(t.root().c_str(), 0755);
    const std::string root = t.root();
    // Returns the relative paths as newline-separated text, a form that can also come back from
    // RunWithoutRights.
    auto collect = [root] {
        std::string out;
        for (const FileFullInfo& f : Collect(root, "*"))
            out += f.fullPath.substr(root.size() + 1) + "\n";
        return out;
    };
    // When the current rights would get past mode 0, the collection runs through RunWithoutRights;
    // output starting with "child failed" marks a failed run.
    std::string got = RightsCannotBeDenied() ? RunWithoutRights(collect) : collect();
    ASSERT_FALSE(got.starts_with("child failed")) << got;
    std::istringstream lines(got);
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);)
        names.insert(line);
    EXPECT_EQ(names, (std::set<std::string>{"open/visible.txt", "top.txt"}));
}

// The check made after the second collected() call trips the stop, so 2 records are kept and the
// counts read {1, 2}.
TEST(FileCollectionTest, StopAfterTheSecondFileEntryKeepsTwo) {
    TempTree t;
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "sub/5.txt"})
        t.file(name);
    RecordingHooks hooks;
    hooks.stopAfterCollected = 2;
    std::int64_t n = 0;
    auto files = Collect(t.root(), "*.txt", 0, hooks, &n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(hooks.counts, (std::vector<std::int64_t>{1, 2}));
}

// Stopping at any of the first three checks, before any file is collected, yields 0 and reports no
// count.
TEST(FileCollectionTest, StopDuringTheWalkCollectsNothing) {
    TempTree t;
    for (const char* name : {"1.txt", "a/2.txt", "a/b/3.txt"})
        t.file(name);
    for (int stopAt = 1; stopAt <= 3; ++stopAt) {
        RecordingHooks hooks;
        hooks.stopAtCheck = stopAt;
        // Starting at -1 shows whether Collect wrote the count at all.
        std::int64_t n = -1;
        auto files = Collect(t.root(), "*.txt", 0, hooks, &n);
        EXPECT_EQ(n, 0) << "stop at check " << stopAt;
        EXPECT_TRUE(hooks.counts.empty());
    }
}

// Throws on the very first stop check.
struct ThrowingHooks final : SearchHooks {
    bool stopRequested() const override { throw std::bad_alloc(); }
};

// The process must exit with code 1 after printing exactly this line to standard error.
TEST(FileCollectionDeathTest, OutOfMemoryEndsTheProcess) {
    TempTree t;
    t.file("a.txt");
    EXPECT_EXIT(
        {
            FileList files;
            ThrowingHooks hooks;
            CollectFiles(t.root(), "*", 0, files, hooks);
        },
        testing::ExitedWithCode(1), "^kill_space:malloc: Cannot allocate memory\n$");
}

TEST(FolderMatchesTest, EachNameOnceAtItsFirstPatternsPlace) {
    const TextList patterns{"*.txt", "a*"};
    FolderMatches matches(patterns);
    // A listing may hold a name twice (a broken file system): the bytes decide, not the entry.
    const std::vector<FolderMatches::Candidate> candidates{
        {"b.txt", 1}, {"a.txt", 2}, {"a.log", 3}, {"A.txt", 4}, {"a.txt", 5}, {"a.txt ", 6}};
    FileList files;
    // Append returns how many records it added, here 5 of 6 candidates.
    EXPECT_EQ(matches.Append(files, "/x", candidates), 5u);
    EXPECT_EQ(
        Records(files),
        (std::vector<FileFullInfo>{
            {"/x/b.txt", 1}, {"/x/a.txt", 2}, {"/x/A.txt", 4}, {"/x/a.log", 3}, {"/x/a.txt ", 6}}));
}

// Millions of names, each offered by two patterns and listed twice: one row per name, in order.
TEST(FolderMatchesTest, MillionsOfRepeatsRemovedByteForByte) {
    const TextList patterns{"*", "f*"};
    FolderMatches matches(patterns);
    std::vector<std::string> names;
    const int count = 1000000;
    for (int i = 0; i < count; ++i)
        names.push_back((i % 2 ? "f" : "F") + std::to_string(i));
    std::vector<FolderMatches::Candidate> candidates;
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < count; ++i)
            candidates.push_back({names[static_cast<std::size_t>(i)], i});
    FileList files;
    // Exactly one record per name remains, in first-copy order, with the size equal to the index.
    ASSERT_EQ(matches.Append(files, "/many", candidates), static_cast<std::size_t>(count));
    ASSERT_EQ(files.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(files.name(i), names[i]);
        ASSERT_EQ(files.fileSize(i), static_cast<std::int64_t>(i));
    }
}

// The name of file `i` of the generated lists: lengths from 1 to 255 bytes, some not UTF-8.
std::string GeneratedName(std::size_t i) {
    std::string name = std::to_string(i);
    // Example: i = 3 gives "3ddd"; every seventh name gets two bytes that are not UTF-8, and
    // substr caps the length at 255.
    name.append(i % 255, static_cast<char>('a' + i % 26));
    if (i % 7 == 0)
        name += "\xFF\xFE";
    return name.substr(0, 255);
}

// 30000 folders of 100 files make 3000000 records. Folder paths reuse 97 parent names, so they
// differ only in their last part.
TEST(FileListTest, MillionsOfFilesKeepTheirOrderPathsAndSizes) {
    FileList files;
    const std::size_t folders = 30000, perFolder = 100;
    auto folderPath = [](std::size_t f) {
        return "/tree/d" + std::to_string(f % 97) + "/" + std::to_string(f);
    };
    for (std::size_t f = 0; f < folders; ++f) {
        // AddFolder sets the folder under which the following AddFile calls place their names.
        files.AddFolder(folderPath(f));
        for (std::size_t k = 0; k < perFolder; ++k) {
            const std::size_t i = f * perFolder + k;
            // Sizes of i - 5 make the first five negative, which checks that sizes are stored as
            // given.
            files.AddFile(GeneratedName(i), static_cast<std::int64_t>(i) - 5, i % 3 == 0);
        }
    }
    ASSERT_EQ(files.size(), folders * perFolder);
    std::string path;
    // Every record is checked for its joined full path, its length, its folder index, its size and
    // its flag.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string expected = folderPath(i / perFolder) + "/" + GeneratedName(i);
        files.FullPathInto(i, path);
        ASSERT_EQ(path, expected) << i;
        ASSERT_EQ(files.fullPathSize(i), expected.size());
        ASSERT_EQ(files.folderIndex(i), i / perFolder);
        ASSERT_EQ(files.fileSize(i), static_cast<std::int64_t>(i) - 5);
        ASSERT_EQ(files.listedRegular(i), i % 3 == 0) << i;
    }

    // Cut in the middle of a folder, then go on: the list reads as if made that way.
    const std::size_t cut = 1234567;
    files.Truncate(cut);
    ASSERT_EQ(files.size(), cut);
    // After Truncate, AddFile joins the folder of the last kept record, and the two-argument form
    // leaves listedRegular false; AddPath adds a record with its whole path.
    files.AddFile("after", 1);
    files.AddPath("/elsewhere/x", 2);
    EXPECT_EQ(files.fullPath(cut - 1),
              folderPath((cut - 1) / perFolder) + "/" + GeneratedName(cut - 1));
    EXPECT_EQ(files.fullPath(cut), folderPath((cut - 1) / perFolder) + "/after");
    EXPECT_EQ(files.fullPath(cut + 1), "/elsewhere/x");
    EXPECT_EQ(files.fileSize(cut + 1), 2);
    EXPECT_FALSE(files.listedRegular(cut));

    // Truncating to 0 empties the list, and AddPath then works without any AddFolder call.
    files.Truncate(0);
    EXPECT_TRUE(files.empty());
    files.AddPath("/a/b", 3);
    EXPECT_EQ(Records(files), (std::vector<FileFullInfo>{{"/a/b", 3}}));
}

} // namespace
