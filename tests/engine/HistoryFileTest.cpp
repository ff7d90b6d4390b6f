// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HistoryFile.h"

#include "TempTree.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sorvane::platform;
using Lines = std::vector<std::string>;

namespace {

// Used both as the user id and as the group id: the child in RunInChild drops to it, and
// LinkOfAnotherUserIsNotFollowed gives a link this owner.
constexpr uid_t kNobody = 65534;

// Binary mode keeps every "\r" exactly as written, because the write tests compare the file byte
// for byte with "\r\n" endings.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in `folder`, to show that no temporary file was left behind.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so the comparison with an expected list does not depend on the order in which the
    // directory hands out its entries.
    std::sort(names.begin(), names.end());
    return names;
}

// True and False carry the child's check result. NoRights covers exit code 2, which means the
// child could not drop its rights, and any child that did not exit normally.
enum class ChildOutcome { True, False, NoRights };

// Runs `check` in a forked child, so limits and rights it sets never reach this process. With
// `asNobody` a root child first drops to the user nobody, so folder rights are honoured.
ChildOutcome RunInChild(const std::function<bool()>& check, bool asNobody) {
    // Each limit, signal setting and identity change happens only in the forked copy. The child
    // leaves through _exit, which skips atexit handlers and stdio flushing in the copied test
    // process.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only a root child needs to drop rights. A child that is not root already lacks the
        // rights that would make a read-only folder writable.
        if (asNobody && ::geteuid() == 0) {
            // The groups and the group id are changed before the user id, because once setuid
            // leaves root the process can no longer change its groups. Any failure exits with 2
            // and is reported as NoRights.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(2);
        }
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal (SIGXFSZ, for example, when it is not ignored) has no exit status
    // and so counts as NoRights, not as a failed check.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2)
        return ChildOutcome::NoRights;
    return WEXITSTATUS(status) == 0 ? ChildOutcome::True : ChildOutcome::False;
}

// ---- Reading: file content to lines ------------------------------------------------------------

struct ReadCase {
    // Used as the generated test name.
    const char* name;
    // Bytes written to the file as they are.
    std::string content;
    // Lines ReadHistoryLines must give back, in order.
    Lines lines;
};

class HistoryReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(HistoryReadTest, GivesWholeLinesWithoutLineBreaks) {
    const ReadCase& c = GetParam();
    TempTree tree;
    // The content goes into a fresh file named path.ini inside the temporary tree.
    EXPECT_EQ(ReadHistoryLines(tree.file("path.ini", c.content)), c.lines);
}

// One line of 600 bytes, followed by a second line that must still be split off correctly.
const std::string kLong600(600, 'x');
// A single line of 10 MiB. It must come back whole, so the reader has no per-line cap below that
// size.
const std::string kLong10M(10u * 1024 * 1024, 'y');

// Only "\n" ends a line, and every "\r" is dropped wherever it stands. For example "/a\r/b\r/c\r"
// reads as the single line "/a/b/c". A final break adds no empty entry, yet "\r\n" alone gives one
// empty entry.
INSTANTIATE_TEST_SUITE_P(
    Rows, HistoryReadTest,
    testing::Values(ReadCase{"CrLf", "/data\r\n/srv\r\n/data\r\n", {"/data", "/srv", "/data"}},
                    ReadCase{"LfOnly", "/data\n/srv\n", {"/data", "/srv"}},
                    ReadCase{"CrOnlyRunsTogether", "/a\r/b\r/c\r", {"/a/b/c"}},
                    ReadCase{"NoFinalLineEnd", "/data\r\n/srv", {"/data", "/srv"}},
                    ReadCase{"EmptyFile", "", {}},
                    ReadCase{"OnlyCrLfIsOneEmptyEntry", "\r\n", {""}},
                    ReadCase{"EmptyLineBetween", "/a\r\n\r\n/b\r\n", {"/a", "", "/b"}},
                    ReadCase{"CrInsideLineRemoved", "/a\rb\r\n", {"/ab"}},
                    ReadCase{"BlanksKept", " /a b \r\n", {" /a b "}},
                    ReadCase{"Line600BytesWhole", kLong600 + "\r\n/next\r\n", {kLong600, "/next"}},
                    ReadCase{"Line259BytesHasNoSpuriousEntry",
                             std::string(259, 'z') + "\r\n",
                             {std::string(259, 'z')}},
                    ReadCase{"Line10MegabytesWhole", kLong10M + "\r\n", {kLong10M}},
                    ReadCase{"ChineseUtf8", "/数据/中文\r\n", {"/数据/中文"}},
                    ReadCase{"InvalidUtf8KeptAsIs", "/\xff\xfe\xc3\r\n", {"/\xff\xfe\xc3"}},
                    ReadCase{
                        "ZeroBytesKept", std::string("/a\0b\r\n", 6), {std::string("/a\0b", 4)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryRead, BinaryGarbageLoadsWithoutCrash) {
    std::string garbage;
    // A fixed seed makes the same garbage on every run, so a failure can be reproduced.
    unsigned state = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A linear congruential step in unsigned arithmetic, wrapping modulo 2^32. The char cast
        // keeps bits 16 to 23 of the state as the byte.
        state = state * 1103515245u + 12345u;
        garbage.push_back(static_cast<char>(state >> 16));
    }
    TempTree tree;
    Lines lines = ReadHistoryLines(tree.file("path.ini", garbage));
    // Every byte comes back except the line breaks, which only ever separate lines.
    std::size_t kept = 0;
    for (const std::string& line : lines) {
        // No line may still contain a break byte of either kind.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        kept += line.size();
    }
    std::size_t breaks = 0;
    for (char c : garbage)
        breaks += (c == '\r' || c == '\n');
    // The bytes kept must equal the size minus the break bytes. For "a\r\nb", 4 bytes minus 2
    // breaks leaves 2.
    EXPECT_EQ(kept, garbage.size() - breaks);
}

TEST(HistoryRead, HundredThousandLinesInOrder) {
    std::string content;
    // The lines are numbered 0 to 99999, so each position can be checked for order.
    for (int i = 0; i < 100000; ++i)
        content += "/folder/" + std::to_string(i) + "\r\n";
    TempTree tree;
    Lines lines = ReadHistoryLines(tree.file("path.ini", content));
    ASSERT_EQ(lines.size(), 100000u);
    EXPECT_EQ(lines.front(), "/folder/0");
    // A middle index is checked as well, so a reader that returned the right ends but lost or
    // swapped lines between them would fail.
    EXPECT_EQ(lines[54321], "/folder/54321");
    EXPECT_EQ(lines.back(), "/folder/99999");
}

TEST(HistoryRead, MissingFileGivesNothing) {
    TempTree tree;
    // The path is only named and never created.
    EXPECT_TRUE(ReadHistoryLines(tree.path("absent.ini")).empty());
}

TEST(HistoryRead, FileOfExactlyTheLimitIsRead) {
    TempTree tree;
    // A sparse file of exactly kHistoryFileLimit bytes with "/a\r\n" at offset 0. The rest is a
    // hole that reads as zero bytes, so it forms a second line with no final break.
    std::string p = tree.sparse("path.ini", static_cast<long long>(kHistoryFileLimit), 0, "/a\r\n");
    Lines lines = ReadHistoryLines(p);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "/a");
    // The second line holds everything after the 4 bytes of "/a\r\n".
    EXPECT_EQ(lines[1].size(), kHistoryFileLimit - 4);
}

// Each of these would block, never end, or fill memory if read; all give nothing at once.
struct SpecialCase {
    // Used as the generated test name.
    const char* name;
    // Builds the special object in the tree and returns the path handed to the reader.
    std::function<std::string(TempTree&)> make;
};

class HistoryReadSpecialTest : public testing::TestWithParam<SpecialCase> {};

TEST_P(HistoryReadSpecialTest, GivesNothing) {
    TempTree tree;
    EXPECT_TRUE(ReadHistoryLines(GetParam().make(tree)).empty());
}

// OneByteOverLimit next to FileOfExactlyTheLimitIsRead shows the limit is inclusive: limit bytes
// are read, limit + 1 bytes give nothing. The sparse files make these sizes cheap on disk.
INSTANTIATE_TEST_SUITE_P(
    Rows, HistoryReadSpecialTest,
    testing::Values(SpecialCase{"Fifo", [](TempTree& t) { return t.fifo("path.ini"); }},
                    SpecialCase{"Folder", [](TempTree& t) { return t.dir("path.ini"); }},
                    SpecialCase{"LinkToDevZero",
                                [](TempTree& t) { return t.link("path.ini", "/dev/zero"); }},
                    SpecialCase{"LinkToFifo",
                                [](TempTree& t) {
                                    // The FIFO is made first so that the link has a target that
                                    // exists.
                                    t.fifo("pipe");
                                    return t.link("path.ini", t.path("pipe"));
                                }},
                    SpecialCase{"Over16MiB",
                                [](TempTree& t) {
                                    return t.sparse("path.ini", 17ll * 1024 * 1024, 0, "/a\r\n");
                                }},
                    SpecialCase{"OneByteOverLimit",
                                [](TempTree& t) {
                                    return t.sparse("path.ini",
                                                    static_cast<long long>(kHistoryFileLimit) + 1,
                                                    0, "/a\r\n");
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Writing -----------------------------------------------------------------------------------

struct WriteCase {
    // Used as the generated test name.
    const char* name;
    // Entries handed to WriteHistoryLines.
    Lines lines;
    // Exact bytes the file must hold afterwards.
    std::string content;
};

class HistoryWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(HistoryWriteTest, WritesEachUsableEntryWithCrLf) {
    const WriteCase& c = GetParam();
    TempTree tree;
    // The file starts with old content, so a pass shows the file is replaced whole rather than
    // appended to.
    std::string p = tree.file("path.ini", "old content that must go\r\n");
    ASSERT_TRUE(WriteHistoryLines(p, c.lines));
    EXPECT_EQ(ReadBytes(p), c.content);
    // Only path.ini remains in the folder, so no temporary file is left beside it.
    EXPECT_EQ(Names(tree.root()), std::vector<std::string>{"path.ini"});
}

// Empty entries and entries holding "\r" or "\n" are left out, since the reader would split them
// or remove bytes from them. For example {"/a\nb", "/ok", "/c\rd", "/e\r\n"} writes only
// "/ok\r\n". All other bytes, invalid UTF-8 included, are written unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, HistoryWriteTest,
    testing::Values(
        WriteCase{"TwoEntries", {"/data", "/srv"}, "/data\r\n/srv\r\n"},
        WriteCase{"Nothing", {}, ""},
        WriteCase{"EmptyEntriesSkipped", {"", "/a", "", "/b", ""}, "/a\r\n/b\r\n"},
        WriteCase{"EntriesWithLineBreaksSkipped", {"/a\nb", "/ok", "/c\rd", "/e\r\n"}, "/ok\r\n"},
        WriteCase{
            "BytesAsTheyAre", {"/中文", " /x ", "/\xff\xfe"}, "/中文\r\n /x \r\n/\xff\xfe\r\n"},
        WriteCase{"LongEntryWhole", {kLong600}, kLong600 + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryWrite, RoundTripKeepsEveryEntry) {
    // "/data" and "/Data" are both kept, so the write neither folds case nor removes duplicates.
    // The 5000-byte entry checks that long lines survive the round trip.
    Lines lines{"/data", "/Data", "/数据", std::string(5000, 'q'), "/last"};
    TempTree tree;
    ASSERT_TRUE(WriteHistoryLines(tree.path("path.ini"), lines));
    EXPECT_EQ(ReadHistoryLines(tree.path("path.ini")), lines);
}

TEST(HistoryWrite, MakesMissingParentFolders) {
    TempTree tree;
    // Neither config nor config/sorvane exists yet, so the write has to create them.
    std::string p = tree.path("config/sorvane/path.ini");
    ASSERT_TRUE(WriteHistoryLines(p, {"/a"}));
    EXPECT_EQ(ReadBytes(p), "/a\r\n");
}

TEST(HistoryWrite, KeepsTheOldFilesRights) {
    TempTree tree;
    std::string p = tree.file("path.ini", "/old\r\n");
    ::chmod(p.c_str(), 0640);
    ASSERT_TRUE(WriteHistoryLines(p, {"/new"}));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps only the permission, setuid, setgid
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(HistoryWrite, FolderInTheWayFailsAndLeavesNoTemporary) {
    TempTree tree;
    std::string p = tree.dir("path.ini");
    EXPECT_FALSE(WriteHistoryLines(p, {"/a"}));
    // The folder standing at the path is left untouched.
    EXPECT_TRUE(std::filesystem::is_directory(p));
    EXPECT_EQ(Names(tree.root()), std::vector<std::string>{"path.ini"});
}

// The disk fills up half way through the write (a file size limit stands in for a full disk):
// the old history must survive whole.
TEST(HistoryWrite, OldFileSurvivesAWriteThatRunsOutOfSpace) {
    TempTree tree;
    const std::string old = "/kept/one\r\n/kept/two\r\n";
    std::string p = tree.file("path.ini", old);
    // 1000 entries of 100 bytes come to 102000 bytes with their line ends, far beyond the 64-byte
    // limit.
    Lines many(1000, std::string(100, 'n'));
    ChildOutcome outcome = RunInChild(
        [&] {
            // When SIGXFSZ is ignored, the oversized write fails with an error instead of killing
            // the child. A killed child would show up as NoRights rather than False.
            std::signal(SIGXFSZ, SIG_IGN);
            // The soft and hard limits are both 64 bytes, set only inside the child.
            rlimit limit{64, 64};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return WriteHistoryLines(p, many);
        },
        false);
    // False means WriteHistoryLines reported the failure itself.
    EXPECT_EQ(outcome, ChildOutcome::False);
    EXPECT_EQ(ReadBytes(p), old);
    EXPECT_EQ(Names(tree.root()), std::vector<std::string>{"path.ini"});
}

TEST(HistoryWrite, ReadOnlyFolderFailsAndKeepsTheOldFile) {
    TempTree tree;
    // The tree's root is opened to others so that nobody can reach the folder ro.
    tree.chmod("", 0755);
    const std::string old = "/kept\r\n";
    std::string p = tree.file("ro/path.ini", old);
    // With ro at 0555, nobody cannot create a temporary file or rename anything inside it.
    tree.chmod("ro", 0555);
    ChildOutcome outcome =
        RunInChild([&] { return WriteHistoryLines(p, {"/new"}); }, /*asNobody=*/true);
    if (outcome == ChildOutcome::NoRights)
        GTEST_SKIP() << "cannot drop rights to test a read-only folder";
    EXPECT_EQ(outcome, ChildOutcome::False);
    EXPECT_EQ(ReadBytes(p), old);
    // Both the old content and the folder's single entry show that nothing was created or
    // replaced.
    EXPECT_EQ(Names(tree.path("ro")), std::vector<std::string>{"path.ini"});
}

// A path.ini that is a link (a dotfile manager's) stays a link; the file it leads to gets the
// history, replaced whole beside itself.
struct LinkCase {
    // Used as the generated test name.
    const char* name;
    std::function<std::string(TempTree&)> makeLink; // gives the link's path
    std::string target;                             // relative to the tree
};

class HistoryLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(HistoryLinkTest, WritesThroughTheLinkToItsTarget) {
    const LinkCase& c = GetParam();
    TempTree tree;
    // keep.txt makes the dotfiles folder exist in every case, including the one whose link leads
    // to a file that does not exist yet.
    tree.file("dotfiles/keep.txt", "");
    const std::string link = c.makeLink(tree);
    ASSERT_TRUE(WriteHistoryLines(link, {"/a", "/b"}));
    struct stat st {};
    // lstat is used instead of stat so that it reports on the link itself, which must still be a
    // link.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(tree.path(c.target)), "/a\r\n/b\r\n");
    EXPECT_EQ(ReadHistoryLines(link), (Lines{"/a", "/b"}));
    // Only keep.txt and path.ini remain in dotfiles. The target was replaced or created beside
    // itself, and no temporary file is left there.
    EXPECT_EQ(Names(tree.path("dotfiles")), (std::vector<std::string>{"keep.txt", "path.ini"}));
}

// The three shapes are a relative link, an absolute link to a missing file that the write creates,
// and a link to another link that must be followed to its end.
INSTANTIATE_TEST_SUITE_P(
    Rows, HistoryLinkTest,
    testing::Values(LinkCase{"RelativeLinkToExistingFile",
                             [](TempTree& t) {
                                 t.file("dotfiles/path.ini", "/old\r\n");
                                 t.dir("config");
                                 return t.link("config/path.ini", "../dotfiles/path.ini");
                             },
                             "dotfiles/path.ini"},
                    LinkCase{"AbsoluteLinkToMissingFile",
                             [](TempTree& t) {
                                 t.dir("config");
                                 return t.link("config/path.ini", t.path("dotfiles/path.ini"));
                             },
                             "dotfiles/path.ini"},
                    LinkCase{"LinkToLink",
                             [](TempTree& t) {
                                 t.file("dotfiles/path.ini", "/old\r\n");
                                 t.dir("config");
                                 t.link("config/middle", "../dotfiles/path.ini");
                                 return t.link("config/path.ini", "middle");
                             },
                             "dotfiles/path.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO stands for every device here: a write that followed the link would replace only it.
TEST(HistoryWrite, LinkToSomethingElseThanAFileIsNotFollowed) {
    TempTree tree;
    const std::string fifo = tree.fifo("pipe");
    const std::string p = tree.link("path.ini", fifo);
    // The write fails rather than putting a regular file in place of the FIFO.
    EXPECT_FALSE(WriteHistoryLines(p, {"/a"}));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // No new name appears, so no temporary file was left behind either.
    EXPECT_EQ(Names(tree.root()), (std::vector<std::string>{"path.ini", "pipe"}));
}

// A link someone else put in a shared folder must not turn the history into a write of their
// choosing (it could name the user's own files).
TEST(HistoryWrite, LinkOfAnotherUserIsNotFollowed) {
    // Only root can change the owner of a link with lchown, so other users skip this test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    TempTree tree;
    const std::string target = tree.file("mine.txt", "precious\n");
    const std::string p = tree.link("path.ini", target);
    // lchown changes the owner of the link itself, not of mine.txt, which stays with the test's
    // user.
    ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(WriteHistoryLines(p, {"/a"}));
    EXPECT_EQ(ReadBytes(target), "precious\n");
}

TEST(HistoryWrite, LoopOfLinksFailsAndChangesNothing) {
    TempTree tree;
    // a leads to b and b leads back to a, so resolving the path never reaches a file.
    tree.link("a", "b");
    const std::string p = tree.link("b", "a");
    EXPECT_FALSE(WriteHistoryLines(p, {"/a"}));
    // Neither link was replaced and no file was added.
    EXPECT_EQ(Names(tree.root()), (std::vector<std::string>{"a", "b"}));
}

// ---- Where the file lives ----------------------------------------------------------------------

TEST(HistoryLocation, WritableExeFolderHoldsTheFile) {
    TempTree tree;
    std::string exe = tree.dir("bin");
    // Because the tree folder is writable, the "/xdg" and "/home/u" arguments are never used.
    const HistoryPlace place = HistoryPlaceFor(exe, "/xdg", "/home/u");
    EXPECT_EQ(place.file, exe + "/path.ini");
    // With the file already beside the program, there is no older file to read.
    EXPECT_EQ(place.oldFile, "");
}

TEST(HistoryLocation, TrailingSlashGivesNoDoubleSlash) {
    TempTree tree;
    std::string exe = tree.dir("bin");
    // A null XDG value is accepted here, because the program folder is used anyway.
    EXPECT_EQ(HistoryPlaceFor(exe + "/", nullptr, "/home/u").file, exe + "/path.ini");
}

struct FallbackCase {
    const char* name;
    // A null pointer stands for an unset variable and is tested apart from an empty string.
    const char* xdg;
    const char* home;
    // An empty expected path means no file location can be given.
    std::string expected;
};

class HistoryFallbackTest : public testing::TestWithParam<FallbackCase> {};

// A folder the user cannot write to (a system-wide install) sends the file to the user's
// configuration folder, and the old file beside the program is read until that file exists. Run
// as nobody so that root's rights do not make every folder writable.
TEST_P(HistoryFallbackTest, ReadOnlyExeFolderUsesConfigFolder) {
    const FallbackCase& c = GetParam();
    TempTree tree;
    // The tree's root is opened so that nobody can reach bin.
    tree.chmod("", 0755);
    std::string exe = tree.dir("bin");
    // With bin at 0555, the folder cannot be written even though it exists.
    tree.chmod("bin", 0555);
    ChildOutcome outcome = RunInChild(
        [&] {
            const HistoryPlace place = HistoryPlaceFor(exe, c.xdg, c.home);
            // Both fields are compared inside the child, and the single answer comes back as its
            // exit code.
            return place.file == c.expected && place.oldFile == exe + "/path.ini";
        },
        /*asNobody=*/true);
    if (outcome == ChildOutcome::NoRights)
        GTEST_SKIP() << "cannot drop rights to test a read-only folder";
    EXPECT_EQ(outcome, ChildOutcome::True);
}

// An XDG value counts only when it is an absolute path. When it is unset, empty or relative, the
// home folder's .config is used. When there is no usable home either, file is empty.
INSTANTIATE_TEST_SUITE_P(Rows, HistoryFallbackTest,
                         testing::Values(FallbackCase{"XdgConfigHome", "/xdg", "/home/u",
                                                      "/xdg/sorvane/path.ini"},
                                         FallbackCase{"NoXdgUsesHome", nullptr, "/home/u",
                                                      "/home/u/.config/sorvane/path.ini"},
                                         FallbackCase{"EmptyXdgUsesHome", "", "/home/u",
                                                      "/home/u/.config/sorvane/path.ini"},
                                         FallbackCase{"RelativeXdgIgnored", "rel/cfg", "/home/u",
                                                      "/home/u/.config/sorvane/path.ini"},
                                         FallbackCase{"NeitherGivesNoFile", nullptr, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Root may write into /usr/bin; an installed program still keeps its history with the user.
struct InstalledCase {
    // Program folder passed to IsInstalledFolder and HistoryPlaceFor.
    const char* exeDir;
    // Whether that folder must count as installed.
    bool installed;
};

class HistoryInstalledTest : public testing::TestWithParam<InstalledCase> {};

TEST_P(HistoryInstalledTest, SystemFoldersCountAsInstalledWhateverTheRights) {
    const InstalledCase& c = GetParam();
    EXPECT_EQ(IsInstalledFolder(c.exeDir), c.installed) << c.exeDir;
    // An installed folder sends the file to the XDG folder even when the test runs as root and
    // could write there.
    const HistoryPlace place = HistoryPlaceFor(c.exeDir, "/xdg", "/home/u");
    EXPECT_EQ(place.file,
              c.installed ? "/xdg/sorvane/path.ini" : std::string(c.exeDir) + "/path.ini");
}

INSTANTIATE_TEST_SUITE_P(Rows, HistoryInstalledTest,
                         testing::Values(InstalledCase{"/usr/bin", true},
                                         InstalledCase{"/usr/local/bin", true},
                                         InstalledCase{"/usr", true},
                                         InstalledCase{"/opt/sorvane/bin", true},
                                         InstalledCase{"/tmp", false}));

TEST(HistoryLocation, OldFileIsReadOnlyWhileTheNewOneIsMissing) {
    TempTree tree;
    // The place is built directly: file does not exist yet, while oldFile already holds "/old".
    const HistoryPlace place{tree.path("config/sorvane/path.ini"),
                             tree.file("bin/path.ini", "/old\r\n")};
    // While file is missing, reading falls back to oldFile.
    EXPECT_EQ(ReadHistoryFile(place).size(), 1u);
    EXPECT_EQ(ReadHistoryFile(place)[0], "/old");
    // Once the new file exists, it alone is read.
    ASSERT_TRUE(WriteHistoryLines(place.file, {"/old", "/new"}));
    const HistoryLines lines = ReadHistoryFile(place);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "/new");
    // An empty new file is the user's history too: the old one is not read again.
    ASSERT_TRUE(WriteHistoryLines(place.file, {}));
    EXPECT_TRUE(ReadHistoryFile(place).empty());
    // None of these steps change the old file.
    EXPECT_EQ(ReadBytes(place.oldFile), "/old\r\n");
}

TEST(HistoryLocation, NoExeFolderUsesConfigFolder) {
    // An empty program folder gives no file beside the program and no older file.
    const HistoryPlace place = HistoryPlaceFor("", "/xdg", "/home/u");
    EXPECT_EQ(place.file, "/xdg/sorvane/path.ini");
    EXPECT_EQ(place.oldFile, "");
}

TEST(HistoryLocation, ExecutableFolderIsThisTestsFolder) {
    std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    // The running test binary must be found in the folder ExecutableFolder returns.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/engine_tests")) << folder;
}

} // namespace
