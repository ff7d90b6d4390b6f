// SPDX-License-Identifier: GPL-3.0-or-later
// sorvane-find as scripts see it: exit statuses, messages, the paths and their quoting, -0, -q,
// buffering and a stop by a signal. Each test starts the built program.

#include "FindProcess.h"
#include "TempTree.h"
#include "engine/FileCollection.h"
#include "engine/KeywordMatching.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace sorvane;

namespace {

// Ends every message for a wrong command line, on the line after the cause.
const std::string kTryHelp = "Try 'sorvane-find --help' for more information.\n";

// The records of an output, each without its ending byte.
std::vector<std::string> Records(const std::string& out, char ending) {
    // Splits the output on the ending byte. A last piece with no ending is kept with "<no ending>"
    // appended, so a cut-off path never passes as whole: "a\nb" gives {"a", "b<no ending>"}.
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find(ending, start)) != std::string::npos; start = end + 1)
        records.push_back(out.substr(start, end - start));
    if (start != out.size())
        records.push_back(out.substr(start) + "<no ending>");
    return records;
}

// Takes a copy and sorts it, so two lists can be compared without regard to order.
std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Every argument's "@" stands for the tree's folder.
std::vector<std::string> WithRoot(std::vector<std::string> args, const std::string& root) {
    // Replaces every '@' in each argument with the root, searching again from the start after each
    // replacement.
    for (std::string& arg : args)
        for (std::size_t at; (at = arg.find('@')) != std::string::npos;)
            arg.replace(at, 1, root);
    return args;
}

// The tree holds names with a newline, a 0xff byte, a tab, a quote, a backslash and a leading
// dash, plus mixed case and two levels of subfolders. file.dat is a plain file, used where a
// folder is expected.
class FindCommandTest : public testing::Test {
protected:
    void SetUp() override {
        tree.file("a.txt", "Hello 2025");
        tree.file("B.TXT", "hello");
        tree.file("notes.md", "2025");
        tree.file("sub/c.txt", "hello, 2025");
        tree.file("sub/deep/d.txt", "hello");
        tree.file("z\n/victim.txt", "hello");
        tree.file("bad\xff.txt", "x");
        tree.file("tab\tq'uote\\.log");
        tree.file("-dash/e.txt");
        tree.file("file.dat");
    }
    TempTree tree;
};

// One run of the program: its arguments, its exit status, the records it writes and its exact
// stderr.
struct Case {
    const char* name;
    std::vector<std::string> args; // "@" is the tree's folder
    int status;
    std::vector<std::string> records; // in any order; "@" is the tree's folder
    std::string err;                  // "@" is the tree's folder
    // Byte that ends each record: '\0' for the -0/--null cases.
    char ending = '\n';
    // Needed where a relative folder such as "-dash" is given, so that it resolves inside the
    // tree.
    bool inTree = false; // run in the tree's folder
};

TEST_F(FindCommandTest, ExitStatusesMessagesAndPaths) {
    const Case cases[] = {
        {"NamesByPattern",
         {"-p", "*.txt,*.md", "-d", "1", "@"},
         0,
         {"@/a.txt", "@/B.TXT", "@/notes.md", "@/bad\xff.txt"},
         ""},
        {"NewlineInAFolderNameQuoted", {"-p", "victim*", "@"}, 0, {"$'@/z\\n/victim.txt'"}, ""},
        {"NewlineAsItIsWithNull",
         {"-0", "--patterns=victim*", "@"},
         0,
         {"@/z\n/victim.txt"},
         "",
         '\0'},
        {"NotUtf8NameAsItIs", {"-p", "bad*", "@"}, 0, {"@/bad\xff.txt"}, ""},
        {"NotUtf8NameAsItIsWithNull",
         {"--null", "-p", "bad*", "@"},
         0,
         {"@/bad\xff.txt"},
         "",
         '\0'},
        {"TabQuoteAndBackslashQuoted",
         {"-p", "*.log", "@"},
         0,
         {"$'@/tab\\tq\\'uote\\\\.log'"},
         ""},
        {"EveryKeyword", {"-k", "HELLO,2025", "@"}, 0, {"@/a.txt", "@/sub/c.txt"}, ""},
        {"OneKeyword",
         {"--any", "-k", "2025,nothing", "-p", "*.md,c.*", "@"},
         0,
         {"@/notes.md", "@/sub/c.txt"},
         ""},
        {"DepthTwo", {"--depth=2", "-p", "c.txt,d.txt", "@"}, 0, {"@/sub/c.txt"}, ""},
        {"LargestDepthIsNoLimit",
         {"--depth", "2147483647", "-p", "d.txt", "@"},
         0,
         {"@/sub/deep/d.txt"},
         ""},
        {"OptionsAfterTheFolder", {"@", "-pd.txt", "-j", "1"}, 0, {"@/sub/deep/d.txt"}, ""},
        {"GroupedShortOptions", {"-0j1", "-pe.txt", "@"}, 0, {"@/-dash/e.txt"}, "", '\0'},
        {"DoubleDashEndsTheOptions",
         {"-p", "e.txt", "--", "-dash"},
         0,
         {"-dash/e.txt"},
         "",
         '\n',
         true},
        {"NothingListed", {"-p", "*.none", "@"}, 1, {}, ""},
        {"QuietFindsSomething", {"-qj1", "@"}, 0, {}, ""},
        {"QuietFindsNothing", {"-q", "-k", "absent", "@"}, 1, {}, ""},
        {"MissingFolder",
         {"@/missing"},
         2,
         {},
         "sorvane-find: @/missing: No such file or directory\n"},
        {"MissingFolderSilently", {"-s", "@/missing"}, 2, {}, ""},
        {"FileGivenAsFolder", {"@/file.dat"}, 2, {}, "sorvane-find: @/file.dat: Not a directory\n"},
        {"FolderNameQuotedInMessages",
         {"@/z\n/victim.txt"},
         2,
         {},
         "sorvane-find: $'@/z\\n/victim.txt': Not a directory\n"},
        {"UnknownLongOption",
         {"--foo", "@"},
         2,
         {},
         "sorvane-find: --foo: unknown option\n" + kTryHelp},
        {"UnknownShortOption",
         {"-qx", "@"},
         2,
         {},
         "sorvane-find: -x: unknown option\n" + kTryHelp},
        {"NoThreads",
         {"--threads=0", "@"},
         2,
         {},
         "sorvane-find: --threads: must be 1 to 1024\n" + kTryHelp},
        {"TooManyThreads",
         {"-j", "1025", "@"},
         2,
         {},
         "sorvane-find: --threads: must be 1 to 1024\n" + kTryHelp},
        {"NegativeDepth",
         {"--depth", "-1", "@"},
         2,
         {},
         "sorvane-find: --depth: must be 0 to 2147483647\n" + kTryHelp},
        {"DepthPastInt",
         {"-d", "2147483648", "@"},
         2,
         {},
         "sorvane-find: --depth: must be 0 to 2147483647\n" + kTryHelp},
        {"DepthNotANumber",
         {"--depth=2x", "@"},
         2,
         {},
         "sorvane-find: --depth: must be 0 to 2147483647\n" + kTryHelp},
        {"MissingValue",
         {"@", "--depth"},
         2,
         {},
         "sorvane-find: --depth: needs a value\n" + kTryHelp},
        {"MissingShortValue",
         {"@", "-k"},
         2,
         {},
         "sorvane-find: --keys: needs a value\n" + kTryHelp},
        {"ValueForAnOptionWithout",
         {"--any=yes", "@"},
         2,
         {},
         "sorvane-find: --any: takes no value\n" + kTryHelp},
        {"AmbiguousAbbreviation",
         {"--a", "@"},
         2,
         {},
         "sorvane-find: --a: ambiguous option (--any, --all)\n" + kTryHelp},
        {"NoFolder", {"-p", "*"}, 2, {}, "sorvane-find: no FOLDER given\n" + kTryHelp},
        {"TwoFolders",
         {"@", "/"},
         2,
         {},
         "sorvane-find: one FOLDER only, not also '/'\n" + kTryHelp},
        {"Version", {"--version"}, 0, {"sorvane-find " SORVANE_EXPECTED_VERSION}, ""},
        // Files and folders inside the tree that cannot be read get their rows here once the
        // search reports them: "sorvane-find: PATH: Permission denied", exit status 2.
    };
    // A case with inTree runs with the tree as the working folder. The expected message is passed
    // through WithRoot as a one-element list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindProcess::Setup setup;
        if (c.inTree)
            setup.folder = tree.root();
        const FindOutcome outcome = RunFind(WithRoot(c.args, tree.root()), setup);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(Sorted(Records(outcome.out, c.ending)), Sorted(WithRoot(c.records, tree.root())));
        EXPECT_EQ(outcome.err, WithRoot({c.err}, tree.root())[0]);
    }
}

// Mode 0755 on the root lets another user reach "locked". When RightsCannotBeDenied holds, the run
// is made without rights. The test is skipped if WhyOthersCannotRunFindOn gives a reason, since
// the outcome would then say nothing.
TEST_F(FindCommandTest, UnreadableFolderIsAnError) {
    // Run as a user the folder is closed to; under root, as user 65534, who may enter the tree.
    tree.chmod("", 0755);
    tree.dir("locked");
    tree.chmod("locked", 0);
    FindProcess::Setup setup;
    setup.withoutRights = RightsCannotBeDenied();
    if (setup.withoutRights) {
        if (const std::string why = WhyOthersCannotRunFindOn(tree.root()); !why.empty())
            GTEST_SKIP() << why;
    }
    const FindOutcome outcome = RunFind({tree.path("locked")}, setup);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "sorvane-find: " + tree.path("locked") + ": Permission denied\n");
}

// A folder and a file inside the tree that the user may not read: each said on its own line, the
// rest still listed, the status 2 as grep gives; -s hides the lines but not the status.
TEST_F(FindCommandTest, UnreadableFolderAndFileInsideTheTreeAreReported) {
    // A tree of its own, apart from the fixture's, with only the three entries below.
    TempTree t;
    t.chmod("", 0755);
    t.file("open.txt", "needle");
    t.file("shut.txt", "needle");
    t.chmod("shut.txt", 0);
    t.file("locked/inner.txt", "needle");
    t.chmod("locked", 0);
    FindProcess::Setup setup;
    setup.withoutRights = RightsCannotBeDenied();
    if (setup.withoutRights) {
        if (const std::string why = WhyOthersCannotRunFindOn(t.root()); !why.empty())
            GTEST_SKIP() << why;
    }
    // The folder's message comes before the file's, and this must hold for both thread counts
    // below.
    const std::string expectedErr = "sorvane-find: " + t.path("locked") + ": Permission denied\n" +
                                    "sorvane-find: " + t.path("shut.txt") + ": Permission denied\n";
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        const FindOutcome outcome = RunFind({"-k", "needle", "-j", threads, t.root()}, setup);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, t.path("open.txt") + "\n");
        EXPECT_EQ(outcome.err, expectedErr);
    }
    // -s drops the messages, but the status stays 2 and the readable file is still listed.
    const FindOutcome quiet = RunFind({"-s", "-k", "needle", t.root()}, setup);
    EXPECT_EQ(quiet.status, 2);
    EXPECT_EQ(quiet.out, t.path("open.txt") + "\n");
    EXPECT_EQ(quiet.err, "");
}

// An option line is one that starts with a blank and whose first non-blank is '-'. Each long
// option must be on exactly one such line, followed by a space or '='. The number of such lines
// must equal the 20 names, so no option line goes unnamed here.
TEST(FindHelpTest, EveryOptionOnOneLine) {
    const FindOutcome outcome = RunFind({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const char* options[] = {
        "--patterns",       "--keys",           "--all",           "--any",
        "--depth",          "--threads",        "--exclude",       "--size",
        "--changed-within", "--changed-before", "--lines",         "--null",
        "--quiet",          "--no-messages",    "--line-buffered", "--help",
        "--version",        "--no-documents",   "--no-cache",      "--cache-dir"};
    std::istringstream lines(outcome.out);
    std::vector<std::string> optionLines;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(" ") && line.find_first_not_of(' ') != std::string::npos &&
            line[line.find_first_not_of(' ')] == '-')
            optionLines.push_back(line);
    EXPECT_EQ(optionLines.size(), std::size(options));
    for (const char* option : options) {
        const auto count = std::count_if(optionLines.begin(), optionLines.end(), [&](auto& line) {
            return line.find(std::string(option) + ' ') != std::string::npos ||
                   line.find(std::string(option) + '=') != std::string::npos;
        });
        EXPECT_EQ(count, 1) << option;
    }
    EXPECT_NE(outcome.out.find("Exit status: 0"), std::string::npos);
    // --help wins wherever it stands, even with other options and a folder, and prints the same
    // text.
    EXPECT_EQ(RunFind({"-p", "*", "--help", "/"}).out, outcome.out); // anywhere on the line
}

// The window's search done here with the engine: the collection's order, then the keyword test.
std::vector<std::string> EngineList(const std::string& root, const std::string& patterns,
                                    const TextList& keywords) {
    // Collects with the given patterns and keeps the collection's order. Each file is then kept
    // only if every keyword matches (kRelationAll), and an empty keyword list keeps all.
    NoHooks hooks;
    FileList files;
    CollectFiles(root, patterns, 0, files, hooks, FileSizes::Later);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (keywords.empty() || MatchFileKeywords(files.fullPath(i), kRelationAll, keywords, hooks))
            paths.push_back(files.fullPath(i));
    return paths;
}

// Sixty rounds each make one nested file and one top-level .TXT file, hence 120 names. Files made
// with i % 3 == 0 hold only "alpha", and every fourth top file is empty, so the keyword list must
// be shorter. The program gets patterns and keywords in another case than the engine, yet must
// give the same list in the same order at 1 and 4 threads.
TEST(FindOrderTest, SameListInTheSameOrderAsTheWindowsSearch) {
    TempTree tree;
    for (int i = 0; i < 60; ++i) {
        const std::string folder = "f" + std::to_string(i % 7) + "/g" + std::to_string(i % 3);
        tree.file(folder + "/n" + std::to_string(i) + (i % 2 ? ".txt" : ".md"),
                  i % 3 ? "alpha beta" : "alpha");
        tree.file("top" + std::to_string(i) + ".TXT", i % 4 ? "beta alpha" : "");
    }
    const std::vector<std::string> names = EngineList(tree.root(), "*.md,*.txt", {});
    const std::vector<std::string> both = EngineList(tree.root(), "*.md,*.txt", {"alpha", "beta"});
    ASSERT_EQ(names.size(), 120u);
    ASSERT_LT(both.size(), names.size());
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        FindOutcome outcome = RunFind({"-0", "-j", threads, "-p", "*.MD,*.txt", tree.root()});
        EXPECT_EQ(Records(outcome.out, '\0'), names);
        outcome =
            RunFind({"-0", "-j", threads, "-p", "*.md,*.txt", "-k", "Alpha,BETA", tree.root()});
        EXPECT_EQ(Records(outcome.out, '\0'), both);
    }
}

// Enough paths to fill the pipe and a block of output twice over.
class ManyPathsTest : public testing::Test {
protected:
    // 1500 names padded to 100 characters plus ".txt" make each line over 105 bytes, about 158 KB
    // in all. The single-thread run gives the reference order that later tests compare with.
    void SetUp() override {
        for (int i = 0; i < 1500; ++i) {
            std::string name = std::to_string(i);
            tree.file(std::string(100 - name.size(), 'p') + name + ".txt");
        }
        const FindOutcome whole = RunFind({"-j1", tree.root()});
        ASSERT_EQ(whole.status, 0);
        paths = Records(whole.out, '\n');
        ASSERT_EQ(paths.size(), 1500u);
    }
    TempTree tree;
    std::vector<std::string> paths;
};

// With a small pipe the program blocks on its writes, so the signal arrives mid-list. The exit
// status must be 128 + the signal with nothing on stderr. The output must end on a newline and be
// a prefix of the full list.
TEST_F(ManyPathsTest, StopBySignalWritesOutWholePathsFirst) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        FindProcess::Setup setup;
        setup.smallPipe = true; // the program waits on the pipe until the test reads
        FindProcess process({"-j1", tree.root()}, setup);
        ASSERT_TRUE(process.WaitForOutput(60000));
        ::kill(process.pid(), signalNumber);
        const FindOutcome outcome = process.Finish();
        EXPECT_EQ(outcome.status, 128 + signalNumber);
        EXPECT_EQ(outcome.err, "");
        ASSERT_FALSE(outcome.out.empty());
        EXPECT_EQ(outcome.out.back(), '\n') << "a path cut off at the end";
        const std::vector<std::string> written = Records(outcome.out, '\n');
        ASSERT_LE(written.size(), paths.size());
        EXPECT_TRUE(std::equal(written.begin(), written.end(), paths.begin()))
            << "not the first paths of the list";
    }
}

// An empty read ends the loop. Finish is handed what was read so far, so the whole output can
// still be checked against the reference list.
TEST_F(ManyPathsTest, LineBufferedWritesWholePathsIntoAPipe) {
    FindProcess::Setup setup;
    setup.smallPipe = true;
    FindProcess process({"-j1", "--line-buffered", tree.root()}, setup);
    std::string out;
    // Each path is written on its own, so every read ends where a path ends.
    for (std::string piece; !(piece = process.ReadOnce()).empty(); out += piece)
        ASSERT_EQ(piece.back(), '\n') << "read " << out.size() << " bytes in";
    const FindOutcome outcome = process.Finish(out);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(Records(outcome.out, '\n'), paths);
}

} // namespace
