// SPDX-License-Identifier: GPL-3.0-or-later
// Trees and files made to break a search: link loops and chains, special files, files swapped
// between listing and reading, denied rights, huge sparse files, very deep and very wide trees,
// names that are no text, and hostile keyword and pattern inputs. Every case asserts the sound
// outcome: the search ends, lists what it should, each path once, in bounded memory.

#include "engine/ContentPrefetch.h"
#include "engine/FileCollection.h"
#include "engine/FolderWalk.h"
#include "engine/KeywordMatching.h"
#include "platform/FolderListing.h"

#include "FileListSupport.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace sorvane;
using namespace std::string_literals;

namespace {

constexpr long long kMiB = 1LL << 20;
constexpr long long kGiB = 1LL << 30;
constexpr long long kTiB = 1LL << 40;

struct CountingHooks final : SearchHooks {
    mutable int checks = 0; // tests of the stop flag
    int stopAtCheck = -1;   // stop at this test; -1: never
    bool stopRequested() const override {
        ++checks;
        return stopAtCheck >= 0 && checks >= stopAtCheck;
    }
};

// A folder where trees of many entries are made and removed quickly: memory when there is one.
std::filesystem::path FastBase() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

std::vector<FileFullInfo> Collect(const std::string& root, const std::string& patterns = "*") {
    FileList files;
    NoHooks hooks;
    const std::int64_t count = CollectFiles(root, patterns, 0, files, hooks);
    EXPECT_EQ(count, static_cast<std::int64_t>(files.size()));
    return Records(files);
}

// Relative path -> size, failing the test when a path comes twice.
std::map<std::string, std::int64_t> Sizes(const std::vector<FileFullInfo>& files,
                                          const std::string& root) {
    std::map<std::string, std::int64_t> sizes;
    for (const FileFullInfo& f : files) {
        EXPECT_TRUE(f.fullPath.starts_with(root + "/")) << f.fullPath;
        bool added = sizes.emplace(f.fullPath.substr(root.size() + 1), f.fileSize).second;
        EXPECT_TRUE(added) << "listed twice: " << f.fullPath;
    }
    return sizes;
}

// The run's file loop: the relative paths of the files whose content passes the keywords.
std::set<std::string> Passing(const std::vector<FileFullInfo>& files, const std::string& root,
                              const TextList& keywords, int relation = kRelationAll) {
    std::set<std::string> passing;
    for (const FileFullInfo& f : files) {
        CountingHooks hooks;
        if (MatchFileKeywords(f.fullPath, relation, keywords, hooks))
            passing.insert(f.fullPath.substr(root.size() + 1));
    }
    return passing;
}

// ---------------------------------------------------------------------------------------------
// Links

struct LinkCase {
    const char* name;
    std::function<void(TempTree&)> build;
    std::map<std::string, std::int64_t> listed; // relative to the searched folder -> size
    std::set<std::string> holdingAbc;           // files whose content the keyword abc passes
    const char* searched = "";                  // the folder searched, relative to the tree
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

const LinkCase kLinkCases[] = {
    {"LinkToItself",
     [](TempTree& t) {
         t.file("f.txt", "abc");
         t.link("me", "me");
     },
     {{"f.txt", 3}, {"me", 0}},
     {"f.txt"}},
    {"ChainToFolder",
     [](TempTree& t) {
         t.file("real/f.txt", "abc");
         t.link("c3", "real");
         t.link("c2", "c3");
         t.link("c1", "c2");
     },
     {{"real/f.txt", 3}},
     {"real/f.txt"}},
    {"ChainBackToAnAncestor",
     [](TempTree& t) {
         t.file("a/b/f.txt", "abc");
         t.link("a/b/up2", "../../a");
         t.link("a/b/up1", "up2");
         t.link("a/b/top", "../../");
     },
     {{"a/b/f.txt", 3}},
     {"a/b/f.txt"}},
    {"ChainLoop",
     [](TempTree& t) {
         t.link("l1", "l2");
         t.link("l2", "l1");
     },
     {{"l1", 0}, {"l2", 0}},
     {}},
    {"ChainToFile",
     [](TempTree& t) {
         t.file("f", "abcde");
         t.link("l2", "f");
         t.link("l1", "l2");
     },
     {{"f", 5}, {"l1", 5}, {"l2", 5}},
     {"f", "l1", "l2"}},
    {"DanglingChain",
     [](TempTree& t) {
         t.link("l1", "l2");
         t.link("l2", "missing");
     },
     {{"l1", 0}, {"l2", 0}},
     {}},
    {"TwoFoldersLinkingEachOther",
     [](TempTree& t) {
         t.file("a/x", "abc");
         t.file("b/y", "abc");
         t.link("a/toB", "../b");
         t.link("b/toA", "../a");
     },
     {{"a/x", 3}, {"b/y", 3}},
     {"a/x", "b/y"}},
    {"SidewaysLinksBothWays",
     // Whichever of a and b the directory gives first, one link is met before the folder it
     // leads to and the other after it.
     [](TempTree& t) {
         t.file("a/inner/x", "abc");
         t.file("b/inner/y", "abc");
         t.link("a/side", "../b/inner");
         t.link("b/side", "../a/inner");
     },
     {{"a/inner/x", 3}, {"b/inner/y", 3}},
     {"a/inner/x", "b/inner/y"}},
    {"LinkOutOfTheSearchedFolder",
     [](TempTree& t) {
         t.file("tree/own", "abc");
         t.file("outside/x", "abc");
         t.file("outside/sub/y", "xyz");
         t.link("tree/out", "../outside");
         t.link("outside/back", "../tree");
     },
     {{"own", 3}, {"out/x", 3}, {"out/sub/y", 3}},
     {"own", "out/x"},
     "tree"},
    {"LinksAboveTheSearchedFolder",
     [](TempTree& t) {
         t.file("tree/own", "abc");
         t.file("beside", "abc");
         t.link("tree/up", "..");
         t.link("tree/top", t.root());
     },
     {{"own", 3}},
     {"own"},
     "tree"},
    {"HardLinksInTwoFolders",
     [](TempTree& t) {
         const std::string first = t.file("a/x", "abc");
         t.dir("b");
         ASSERT_EQ(::link(first.c_str(), t.path("b/y").c_str()), 0);
     },
     {{"a/x", 3}, {"b/y", 3}},
     {"a/x", "b/y"}},
    {"LinksToDevices",
     [](TempTree& t) {
         t.link("null", "/dev/null");
         t.link("zero", "/dev/zero");
         t.link("random", "/dev/urandom");
     },
     {{"null", 0}, {"zero", 0}, {"random", 0}},
     {}},
};

class HostileLinksTest : public testing::TestWithParam<LinkCase> {};

TEST_P(HostileLinksTest, SearchEndsListingEachPathOnce) {
    const LinkCase& c = GetParam();
    TempTree t;
    c.build(t);
    const std::string root = *c.searched ? t.path(c.searched) : t.root();
    auto files = Collect(root);
    EXPECT_EQ(Sizes(files, root), c.listed);
    EXPECT_EQ(Passing(files, root, {"abc"}), c.holdingAbc);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileLinksTest, testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders s/0 ... s/N side by side, each holding two links to the next and a file that names its
// level. Followed blindly from s/0, the links would make 2^N paths to the last file.
TEST(HostileLinkChains, TwoLinksPerLevelGiveOneRowPerFolder) {
    for (int levels : {5, 30}) {
        TempTree t;
        for (int i = 0; i <= levels; ++i) {
            const std::string level = "s/" + std::to_string(i);
            t.file(level + "/f", std::to_string(i));
            if (i < levels) {
                t.link(level + "/a", "../" + std::to_string(i + 1));
                t.link(level + "/b", "../" + std::to_string(i + 1));
            }
        }
        const std::string root = t.path("s/0");
        TextList folders;
        NoHooks hooks;
        ListFolders(root, 0, folders, hooks);
        EXPECT_EQ(folders.size(), static_cast<std::size_t>(levels) + 1);
        auto files = Collect(root);
        ASSERT_EQ(files.size(), static_cast<std::size_t>(levels) + 1);
        std::set<std::string> found;
        for (const FileFullInfo& f : files) {
            std::ifstream in(f.fullPath);
            found.insert(std::string(std::istreambuf_iterator<char>(in), {}));
        }
        EXPECT_EQ(found.size(), files.size()) << "a level was listed twice";
    }
}

// ---------------------------------------------------------------------------------------------
// Special files

TEST(HostileSpecialFiles, SearchOverEveryKindOfFileEnds) {
    TempTree t;
    t.file("plain.txt", "a needle");
    t.fifo("pipe");
    t.socket("sock");
    t.link("null", "/dev/null");
    t.link("zero", "/dev/zero");
    t.link("tty", "/dev/tty");
    t.link("linkToPipe", "pipe");
    auto files = Collect(t.root());
    EXPECT_EQ(Sizes(files, t.root()), (std::map<std::string, std::int64_t>{{"plain.txt", 8},
                                                                           {"pipe", 0},
                                                                           {"sock", 0},
                                                                           {"null", 0},
                                                                           {"zero", 0},
                                                                           {"tty", 0},
                                                                           {"linkToPipe", 0}}));
    // Nothing but the regular file has content; an empty keyword is found even in none.
    EXPECT_EQ(Passing(files, t.root(), {"needle"}), std::set<std::string>{"plain.txt"});
    EXPECT_EQ(Passing(files, t.root(), {""}).size(), files.size());
}

TEST(HostileSpecialFiles, FifoWithAWaitingWriterKeepsItsData) {
    TempTree t;
    t.file("plain.txt", "a needle");
    const std::string pipe = t.fifo("pipe");
    t.link("linkToPipe", "pipe");
    WaitingWriter writer(pipe, "the writer's data");
    ASSERT_TRUE(writer.WaitUntilWaiting());
    auto files = Collect(t.root());
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(Passing(files, t.root(), {"needle"}), std::set<std::string>{"plain.txt"});
    EXPECT_EQ(Passing(files, t.root(), {"data"}), std::set<std::string>{});
    // Nothing opened the FIFO: the writer still waits, and a later reader gets all it writes.
    EXPECT_TRUE(writer.StillWaiting());
    EXPECT_EQ(writer.ReadAll(), "the writer's data");
}

TEST(HostileSpecialFiles, EndlessProcFileThroughALinkEnds) {
    TempTree t;
    t.link("pagemap", "/proc/self/pagemap");
    auto files = Collect(t.root());
    ASSERT_EQ(Sizes(files, t.root()), (std::map<std::string, std::int64_t>{{"pagemap", 0}}));
    // Read up to the limit without finding what it cannot hold past it.
    EXPECT_EQ(Passing(files, t.root(), {"needle"}), std::set<std::string>{});
}

TEST(HostileSpecialFiles, ProcFileThroughALinkIsReadToItsEnd) {
    TempTree t;
    t.link("version", "/proc/version");
    auto files = Collect(t.root());
    ASSERT_EQ(Sizes(files, t.root()), (std::map<std::string, std::int64_t>{{"version", 0}}));
    // Its size says 0, yet it holds a line of text.
    EXPECT_EQ(Passing(files, t.root(), {"linux version"}), std::set<std::string>{"version"});
    std::ifstream in("/proc/version", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(text.size(), 16u);
    EXPECT_EQ(Passing(files, t.root(), {LowerAscii(text.substr(text.size() - 16))}),
              std::set<std::string>{"version"});
}

// A file listed as a regular file and changed before its content is read.
struct SwapCase {
    const char* name;
    std::function<void(TempTree&, const std::string& path)> change;
    bool holdsNeedle; // the content read afterwards holds "needle"
};

void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

void Replace(const std::string& path, const std::function<void()>& make) {
    ASSERT_EQ(::unlink(path.c_str()), 0);
    make();
}

const SwapCase kSwapCases[] = {
    {"Fifo", [](TempTree& t, const std::string&) { Replace(t.path("f"), [&] { t.fifo("f"); }); },
     false},
    {"Socket",
     [](TempTree& t, const std::string&) { Replace(t.path("f"), [&] { t.socket("f"); }); }, false},
    {"LinkToDevZero",
     [](TempTree& t, const std::string&) {
         Replace(t.path("f"), [&] { t.link("f", "/dev/zero"); });
     },
     false},
    {"Folder", [](TempTree& t, const std::string&) { Replace(t.path("f"), [&] { t.dir("f"); }); },
     false},
    {"Removed", [](TempTree&, const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); },
     false},
    {"TruncatedToEmpty",
     [](TempTree&, const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }, false},
    {"GrownPastItsListedSize",
     [](TempTree& t, const std::string&) { t.file("f", std::string(100000, '.') + "needle"); },
     true},
};

// Each change is read by both routes of the open: the direct one, taken for a name the listing
// gave as a regular file, and the O_PATH one.
class HostileSwapTest : public testing::TestWithParam<std::tuple<SwapCase, platform::Listed>> {};

TEST_P(HostileSwapTest, ReadingTheChangedFileEnds) {
    const auto& [c, listed] = GetParam();
    TempTree t;
    t.file("f", "a needle");
    auto files = Collect(t.root());
    ASSERT_EQ(Sizes(files, t.root()), (std::map<std::string, std::int64_t>{{"f", 8}}));
    c.change(t, files[0].fullPath);
    CountingHooks hooks;
    KeywordScanner scanner(kRelationAll, {"needle"});
    platform::NearbyOpener opener;
    EXPECT_EQ(MatchFileKeywordsWith(scanner, files[0].fullPath, hooks, kTextPieceSize, &opener,
                                    nullptr, listed),
              c.holdsNeedle);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileSwapTest,
    testing::Combine(testing::ValuesIn(kSwapCases),
                     testing::Values(platform::Listed::Regular, platform::Listed::Unknown)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == platform::Listed::Regular ? "_direct" : "_throughOPath");
    });

// A file swapped for a FIFO (or a link to one) whose writer waits for a reader, between the
// collection that listed it as a regular file and the reading of its content by the run's own
// reader: the FIFO must not be opened, which would let the writer go on and lose its data. The
// tree holds "f" and "g".
static void ExpectSwapKeepsTheWriterWaiting(TempTree& t, unsigned threads, bool throughLink) {
    FileList files;
    NoHooks collecting;
    ASSERT_EQ(CollectFiles(t.root(), "*", 0, files, collecting), 2);
    const std::size_t f = files.name(0) == "f" ? 0 : 1;
    ASSERT_TRUE(files.listedRegular(f));
    ASSERT_EQ(::unlink(t.path("f").c_str()), 0);
    const std::string pipe = throughLink ? t.fifo("pipe") : t.fifo("f");
    if (throughLink)
        t.link("f", "pipe");
    WaitingWriter writer(pipe, "needle in the pipe");
    ASSERT_TRUE(writer.WaitUntilWaiting());
    const TextList keywords{"needle"};
    PrefetchOptions options;
    options.threads = threads;
    ContentPrefetch contents(files, keywords, options);
    CountingHooks hooks;
    EXPECT_EQ(contents.test(0, kRelationAll, hooks),
              f == 0 ? FileVerdict::Fails : FileVerdict::Passes);
    EXPECT_EQ(contents.test(1, kRelationAll, hooks),
              f == 1 ? FileVerdict::Fails : FileVerdict::Passes);
    EXPECT_TRUE(writer.StillWaiting());
    EXPECT_EQ(writer.ReadAll(), "needle in the pipe");
}

// With one thread and with two, the folder just made.
TEST(HostileSwap, FifoSwappedInKeepsItsWriterWaiting) {
    for (unsigned threads : {1u, 2u})
        for (bool throughLink : {false, true}) {
            SCOPED_TRACE((throughLink ? "link to a FIFO, " : "FIFO, ") + std::to_string(threads) +
                         " threads");
            TempTree t;
            t.file("f", "a needle");
            t.file("g", "another needle");
            ExpectSwapKeepsTheWriterWaiting(t, threads, throughLink);
        }
}

// The same in folders left alone long enough before the listing for their stamps to be usable:
// the reader then opens names without looking at them first, as long as the folder shows no
// change, and the swap is such a change.
TEST(HostileSwap, FifoSwappedIntoASettledFolderKeepsItsWriterWaiting) {
    std::vector<std::unique_ptr<TempTree>> trees;
    for (int i = 0; i < 4; ++i) {
        trees.push_back(std::make_unique<TempTree>());
        trees.back()->file("f", "a needle");
        trees.back()->file("g", "another needle");
    }
    platform::FolderListing listing;
    for (int wait = 0; wait < 100; ++wait) {
        if (listing.Open(trees.back()->root()) && listing.stamp().usable)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(listing.stamp().usable);
    int i = 0;
    for (unsigned threads : {1u, 2u})
        for (bool throughLink : {false, true}) {
            SCOPED_TRACE((throughLink ? "link to a FIFO, " : "FIFO, ") + std::to_string(threads) +
                         " threads");
            ExpectSwapKeepsTheWriterWaiting(*trees[i++], threads, throughLink);
        }
}

// A name listed as a regular file that is a FIFO by the time it is read, with a writer waiting,
// and one that is a link to a file by then: the direct open lets no writer go, and the link is
// read through the O_PATH route, as any link is.
TEST(HostileSwap, DirectOpenOfANameThatIsNoLongerARegularFile) {
    TempTree t;
    t.file("target", "needle behind a link");
    const std::string link = t.link("link", "target");
    const std::string pipe = t.fifo("pipe");
    WaitingWriter writer(pipe, "needle in the pipe");
    ASSERT_TRUE(writer.WaitUntilWaiting());
    platform::NearbyOpener opener;
    const platform::RegularFile fromPipe =
        platform::OpenRegularFile(opener, pipe, platform::Listed::Regular);
    EXPECT_EQ(fromPipe.kind, platform::RegularFile::NotRegular);
    const platform::RegularFile fromLink =
        platform::OpenRegularFile(opener, link, platform::Listed::Regular);
    ASSERT_EQ(fromLink.kind, platform::RegularFile::Opened);
    char bytes[64];
    EXPECT_EQ(::read(fromLink.fd, bytes, sizeof bytes), 20);
    ::close(fromLink.fd);
    EXPECT_TRUE(writer.StillWaiting());
    EXPECT_EQ(writer.ReadAll(), "needle in the pipe");
}

// ---------------------------------------------------------------------------------------------
// Rights

TEST(HostileRights, SearchAsAnOrdinaryUserPassesOverWhatItMayNotSee) {
    TempTree t;
    t.file("ok.txt", "needle");
    t.file("secret.txt", "needle"); // no right to read it
    t.file("denied/in.txt", "needle");
    t.file("namesOnly/in.txt", "needle"); // may list, may not look inside
    t.file("namesOnly/sub/deep.txt", "needle");
    t.file("passOnly/in.txt", "needle"); // may pass through, may not list
    t.chmod("secret.txt", 0);
    t.chmod("denied", 0);
    t.chmod("namesOnly", 0444);
    t.chmod("passOnly", 0111);
    ::chmod(t.root().c_str(), 0755);
    const std::string root = t.root();
    auto search = [root] {
        std::ostringstream out;
        auto files = Collect(root);
        auto passing = Passing(files, root, {"needle"});
        for (const auto& [path, size] : Sizes(files, root))
            out << path << ' ' << size << ' ' << passing.count(path) << '\n';
        return out.str();
    };
    const std::string got = RightsCannotBeDenied() ? RunWithoutRights(search) : search();
    if (got.starts_with("child failed: cannot drop rights"))
        GTEST_SKIP() << "cannot drop root's rights to test denied access";
    // The name of a file in a folder that may only be listed shows without its size.
    EXPECT_EQ(got, "namesOnly/in.txt 0 0\n"
                   "ok.txt 6 1\n"
                   "secret.txt 6 0\n");
}

// ---------------------------------------------------------------------------------------------
// Sparse files

TEST(HostileSparse, TerabyteFileCostsOnlyItsData) {
    TempTree t;
    t.sparse("huge.bin", kTiB, kTiB - kMiB - 3, "a needle at the end");
    auto files = Collect(t.root());
    ASSERT_EQ(Sizes(files, t.root()), (std::map<std::string, std::int64_t>{{"huge.bin", kTiB}}));
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    CountingHooks hooks;
    EXPECT_TRUE(MatchFileKeywords(files[0].fullPath, kRelationAll, {"needle"}, hooks));
    // One test between two pieces: reading the holes would have made about a million.
    EXPECT_LE(hooks.checks, 2);
    CountingHooks missing;
    EXPECT_FALSE(MatchFileKeywords(files[0].fullPath, kRelationAll, {"absent"}, missing));
    EXPECT_LE(missing.checks, 2);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak memory grew in KiB";
}

TEST(HostileSparse, TerabyteFileSearchStopsAtOnce) {
    TempTree t;
    const std::string path = t.sparse("huge.bin", kTiB, 0, "data");
    // Data every 128 GiB: a piece to read, then a test of the stop flag, at each.
    for (long long offset = 128 * kGiB; offset < kTiB; offset += 128 * kGiB)
        std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).seekp(offset) << "data";
    CountingHooks whole;
    EXPECT_FALSE(MatchFileKeywords(path, kRelationAll, {"needle"}, whole));
    EXPECT_EQ(whole.checks, 7);
    CountingHooks cancel;
    cancel.stopAtCheck = 1;
    EXPECT_FALSE(MatchFileKeywords(path, kRelationAll, {"needle"}, cancel));
    EXPECT_EQ(cancel.checks, 1);
}

// ---------------------------------------------------------------------------------------------
// Contents

struct ContentCase {
    const char* name;
    std::function<std::string()> content; // made when the case runs: some are large
    TextList keywords;
    bool passes;
};

void PrintTo(const ContentCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Utf16Le(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

std::string Line20M() {
    return std::string(20'000'000, 'x') + "Needle";
}

// A keyword of 1,000,000 bytes or a little more.
const std::string& Keyword1M() {
    static const std::string keyword = [] {
        std::string k;
        for (int i = 0; k.size() < 1'000'000; ++i)
            k += "word" + std::to_string(i) + ' ';
        return k;
    }();
    return keyword;
}

const ContentCase kContentCases[] = {
    {"OneLineOf20MB", Line20M, {"xneedle"}, true},
    {"OneLineOf20MBWithoutTheKeyword", Line20M, {"needles"}, false},
    {"OnlyZeroBytes", [] { return std::string(3 * kMiB, '\0'); }, {"a"}, false},
    {"ZeroBytesThenKeyword", [] { return std::string(3 * kMiB, '\0') + "key"; }, {"key"}, true},
    {"Utf16OddLength", [] { return Utf16Le(u"abc") + "d"; }, {"abc"}, true},
    {"Utf16OddLengthLastByteNoText", [] { return Utf16Le(u"abc") + "d"; }, {"abcd"}, false},
    {"Utf16OnlyUnpairedSurrogates",
     [] { return Utf16Le(std::u16string(100000, u'\xDC00')); },
     {"\xEF\xBF\xBD"},
     true},
    {"Utf16HighSurrogatesBeforeText",
     [] { return Utf16Le(u"\xD800\xD800x"); },
     {"\xEF\xBF\xBD\xEF\xBF\xBDx"},
     true},
    {"Utf16MarkAlone", [] { return std::string("\xFF\xFE"); }, {"a"}, false},
    {"KeywordOf1MBAcrossPieces",
     [] { return std::string(kMiB - 400'000, '.') + Keyword1M() + ".."; },
     {Keyword1M()},
     true},
    {"KeywordOf1MBLessItsLastByte",
     [] { return std::string(kMiB - 400'000, '.') + Keyword1M().substr(0, 999'999); },
     {Keyword1M()},
     false},
};

class HostileContentTest : public testing::TestWithParam<ContentCase> {};

TEST_P(HostileContentTest, TestEndsWithTheRightResult) {
    const ContentCase& c = GetParam();
    TempTree t;
    const std::string path = t.file("f", c.content());
    CountingHooks hooks;
    EXPECT_EQ(MatchFileKeywords(path, kRelationAll, c.keywords, hooks), c.passes);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileContentTest, testing::ValuesIn(kContentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Shapes of trees

TEST(HostileShape, TreeTenThousandLevelsDeep) {
    TempTree t(FastBase());
    const std::string bottom = t.chain(10000, "d", "bottom.txt", "a needle deep down");
    TextList folders;
    NoHooks hooks;
    EXPECT_EQ(ListFolders(t.root(), 0, folders, hooks), 2);
    ASSERT_EQ(folders.size(), 10001u);
    EXPECT_EQ(folders.back(), t.path(bottom));
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), folders.size());

    auto files = Collect(t.root(), "*.txt");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].fullPath, t.path(bottom + "/bottom.txt"));
    EXPECT_EQ(files[0].fileSize, 18);
    EXPECT_EQ(Passing(files, t.root(), {"needle"}).size(), 1u);

    // The depth limit holds at every level.
    FileList shallow;
    EXPECT_EQ(CollectFiles(t.root(), "*", 9999, shallow, hooks), 0);
    FileList deepest;
    EXPECT_EQ(CollectFiles(t.root(), "*", INT_MAX, deepest, hooks), 1);
    TextList limited;
    ListFolders(t.root(), CountSeparators(t.root()) + 5000, limited, hooks);
    EXPECT_EQ(limited.size(), 5000u);
}

TEST(HostileShape, FolderOfTwoHundredThousandEntries) {
    TempTree t(FastBase());
    constexpr int kCount = 200000;
    const int dirFd = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    char name[16];
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(name, sizeof name, "f%06d", i);
        int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    ::close(dirFd);
    t.file("needle.txt", "needle");

    auto files = Collect(t.root());
    EXPECT_EQ(files.size(), std::size_t{kCount} + 1);
    EXPECT_EQ(Sizes(files, t.root()).size(), files.size());
    auto one = Collect(t.root(), "f123456,*.txt");
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].fullPath, t.path("f123456"));
    EXPECT_EQ(Passing(files, t.root(), {"needle"}), std::set<std::string>{"needle.txt"});
}

// ---------------------------------------------------------------------------------------------
// Names

struct NameCase {
    const char* name;
    std::string fileName;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

const NameCase kNameCases[] = {
    {"Latin1", "caf\xE9.txt"},
    {"Gbk", "\xD6\xD0\xCE\xC4.txt"},
    {"LoneContinuationByte", "\x80"},
    {"Newline", "two\nlines.txt"},
    {"CarriageReturn", "a\rb"},
    {"LeadingBlanks", "  lead.txt"},
    {"TrailingBlank", "trail.txt "},
    {"Brackets", "[a-z].txt"},
    {"Star", "*"},
    {"Question", "?"},
    {"Markup", "<b>x<i>y<"}, // a name holds no "/", so no closing tag
    {"Ampersand", "&lt;&amp;"},
    {"Tab", "a\tb"},
    {"LongName255", std::string(255, 'n')},
};

class HostileNamesTest : public testing::TestWithParam<NameCase> {};

TEST_P(HostileNamesTest, ListedOnceAndReadByItsTrueBytes) {
    const NameCase& c = GetParam();
    TempTree t;
    t.file(c.fileName, "inside");
    t.file("other", "inside");
    auto files = Collect(t.root());
    EXPECT_EQ(Sizes(files, t.root()),
              (std::map<std::string, std::int64_t>{{c.fileName, 6}, {"other", 6}}));
    EXPECT_EQ(Passing(files, t.root(), {"inside"}), (std::set<std::string>{c.fileName, "other"}));
    // The name's own bytes as the pattern find it and nothing else, when they are no wildcard.
    if (c.fileName.find_first_of("*?") == std::string::npos) {
        auto alone = Collect(t.root(), c.fileName);
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(alone[0].fullPath, t.path(c.fileName));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileNamesTest, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Inputs

TEST(HostileInputs, TenThousandKeywords) {
    std::string keyText;
    std::string content;
    for (int i = 0; i < 10000; ++i) {
        keyText += "Key" + std::to_string(i) + "x,";
        content += "KEY" + std::to_string(i) + "X ";
    }
    TextList keywords;
    LowerAsciiInPlace(keyText);
    ASSERT_EQ(SplitList(keyText, keywords), 10000);
    TempTree t;
    const std::string all = t.file("all", content);
    const std::string last = t.file("last", "key9999x");
    const std::string none = t.file("none", "key10000");
    CountingHooks hooks;
    EXPECT_TRUE(MatchFileKeywords(all, kRelationAll, keywords, hooks));
    EXPECT_FALSE(MatchFileKeywords(last, kRelationAll, keywords, hooks));
    EXPECT_TRUE(MatchFileKeywords(last, kRelationAny, keywords, hooks));
    EXPECT_FALSE(MatchFileKeywords(none, kRelationAny, keywords, hooks));
}

TEST(HostileInputs, KeywordListsOfNothingButSeparators) {
    struct Row {
        const char* name;
        std::string text;
        TextList pieces;
    } rows[] = {
        {"TenThousandCommas", std::string(10000, ','), {}},
        {"FullWidthCommasOnly", "\xEF\xBC\x8C\xEF\xBC\x8C\xEF\xBC\x8C", {}},
        {"MixedCommas", ",\xEF\xBC\x8C,a\xEF\xBC\x8C\xEF\xBC\x8C b,", {"a", " b"}},
        {"HalfAFullWidthComma",
         "a\xEF\xBC"
         "b",
         {"a\xEF\xBC"
          "b"}},
        {"BlanksOnly", "   ", {"   "}},
    };
    for (const Row& row : rows) {
        TextList pieces;
        EXPECT_EQ(SplitList(row.text, pieces), static_cast<int>(row.pieces.size())) << row.name;
        EXPECT_EQ(pieces, row.pieces) << row.name;
    }
}

TEST(HostileInputs, PatternsOfBracketsAndManyStars) {
    TempTree t;
    for (const char* name : {"[", "a[b", "plain", "x]"})
        t.file(name);
    t.file(std::string(250, 'a'));
    struct Row {
        const char* name;
        std::string patterns;
        std::set<std::string> collected;
    } rows[] = {
        {"OpenBracket", "[", {"["}},
        {"BracketInside", "*[*", {"[", "a[b"}},
        {"TenThousandStars",
         std::string(10000, '*'),
         {"[", "a[b", "plain", "x]", std::string(250, 'a')}},
        {"ManyStarsThenMissingByte", std::string(10000, '*') + "b", {"a[b"}},
        {"AlternatingStarsAgainstALongName",
         [] {
             std::string p;
             for (int i = 0; i < 300; ++i)
                 p += "*a";
             return p + "*b";
         }(),
         {}},
    };
    for (const Row& row : rows) {
        std::set<std::string> names;
        for (const auto& [path, size] : Sizes(Collect(t.root(), row.patterns), t.root()))
            names.insert(path);
        EXPECT_EQ(names, row.collected) << row.name;
    }
}

// A keyword that nearly occurs at every place of a text repeating its start used to be compared
// almost whole at each place: a keyword of 1 MB over 4 MB of such text took hours.
TEST(HostileInputs, LongKeywordOverARepetitiveTextEnds) {
    std::string keyword;
    while (keyword.size() < 999'998)
        keyword += "ab";
    keyword += "ba";
    std::string text;
    while (text.size() < 4'000'000)
        text += "ab";
    TempTree t;
    const std::string path = t.file("f", text);
    CountingHooks hooks;
    EXPECT_FALSE(MatchFileKeywords(path, kRelationAll, {keyword}, hooks));
    EXPECT_TRUE(MatchFileKeywords(path, kRelationAll, {keyword.substr(0, 999'998)}, hooks));
}

} // namespace
