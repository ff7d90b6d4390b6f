// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ContentReading.h"

#include "platform/FileReading.h"

#include "TempTree.h"

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>
#include <tuple>

using namespace sorvane;
using namespace std::string_literals;

namespace {

// Gathers the whole text; zero runs are written out, and their sizes noted.
class TextCollector : public TextSink {
public:
    std::string all;
    std::vector<std::uint64_t> zeroRuns;
    int pieces = 0;
    std::size_t enoughBytes = 0; // answers "no more" once it holds this many bytes (0: never)

    bool text(std::string_view piece) override {
        all.append(piece);
        ++pieces;
        return enoughBytes == 0 || all.size() < enoughBytes;
    }
    bool zeros(std::uint64_t count) override {
        zeroRuns.push_back(count);
        all.append(static_cast<std::size_t>(count), '\0');
        return true;
    }
};

// Counts the tests of the stop flag; asks to stop at the `stopAtCheck`th.
struct CountingHooks final : SearchHooks {
    mutable int checks = 0;
    int stopAtCheck = -1;
    bool stopRequested() const override {
        ++checks;
        return stopAtCheck >= 0 && checks >= stopAtCheck;
    }
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A UTF-16 little-endian file of `units` behind the mark FF FE.
std::string Utf16Le(std::u16string_view units) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

std::string Utf16Be(std::u16string_view units) {
    std::string bytes = "\xFE\xFF";
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u >> 8));
        bytes.push_back(static_cast<char>(u & 0xFF));
    }
    return bytes;
}

constexpr std::size_t kPieceSizes[] = {1, 2, 7, 37, 4096};

struct TextCase {
    const char* name;
    std::string file;
    std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

const TextCase kTextCases[] = {
    {"EmptyFile", "", ""},
    {"OneByte", "\xFF", "\xFF"},
    {"FirstTwoBytesKept", "abcdef", "abcdef"},
    {"ZeroBytesDoNotCutText", "abc\0def\0\0ghi"s, "abc\0def\0\0ghi"s},
    {"MarkLaterInFileIsText",
     "a\xFF\xFE"
     "b",
     "a\xFF\xFE"
     "b"},
    {"Utf16LeWithCrLf", Utf16Le(u"Ab\r\n"), "Ab\r\n"},
    {"Utf16LeChinese", Utf16Le(u"\u4E2D\u6587"), "\xE4\xB8\xAD\xE6\x96\x87"},
    {"Utf16BeChinese", Utf16Be(u"\u4E2D\u6587"), "\xE4\xB8\xAD\xE6\x96\x87"},
    {"Utf16BeWithCrLf", Utf16Be(u"x\r\ny"), "x\r\ny"},
    {"Utf16MarkAlone", "\xFF\xFE", ""},
    {"Utf16BeMarkAlone", "\xFE\xFF", ""},
    {"Utf16OddLastByteDropped", Utf16Le(u"AB") + "C", "AB"},
    {"Utf16ZeroUnitDoesNotCut", Utf16Le(u"a\0b\r\nc"s), "a\0b\r\nc"s},
    {"Utf16SurrogatePair", Utf16Le(u"\U0001F600!"), "\xF0\x9F\x98\x80!"},
    {"Utf16UnpairedHighAtEnd", Utf16Le(u"a") + "\x3D\xD8", "a\xEF\xBF\xBD"},
    {"Utf16UnpairedHighBeforeLetter", Utf16Le(u"") + "\x3D\xD8" + "A\0"s,
     "\xEF\xBF\xBD"
     "A"},
    {"Utf16LoneLowSurrogate", Utf16Le(u"") + "\x00\xDC"s + "B\0"s,
     "\xEF\xBF\xBD"
     "B"},
    {"Utf16BeUnpairedHighBeforeLetter", Utf16Be(u"") + "\xD8\x3D\0A"s,
     "\xEF\xBF\xBD"
     "A"},
    {"Utf16LongLineWhole", Utf16Le(std::u16string(2500, u'x') + u"\n"),
     std::string(2500, 'x') + "\n"},
    // Runs of ASCII are taken eight units at a time: units that only look like ASCII in one of
    // their bytes, and surrogate pairs, at every place of such a run.
    {"Utf16AsciiRunsAroundOtherUnits",
     Utf16Le(u"abcdefgh\u0100ijklmnopqrstuvw\u0080xyzABCDEFGHIJKLMNOP\u4E2Dq\U0001F600rstuvwxyz"
             u"0123456\U0001F600789abcdefghijklmnopqrs\u007F"),
     "abcdefgh\xC4\x80ijklmnopqrstuvw\xC2\x80xyzABCDEFGHIJKLMNOP\xE4\xB8\xADq\xF0\x9F\x98\x80"
     "rstuvwxyz0123456\xF0\x9F\x98\x80"
     "789abcdefghijklmnopqrs\x7F"},
    {"Utf16BeAsciiRunsAroundOtherUnits",
     Utf16Be(u"abcdefghijklmno\u0141pqrstuvwxyzABCDEFGHIJ\u4100KLMNOPQRSTUVWXYZ0123456789"),
     "abcdefghijklmno\xC5\x81pqrstuvwxyzABCDEFGHIJ\xE4\x84\x80KLMNOPQRSTUVWXYZ0123456789"},
    {"Utf16UnpairedHighBeforeAsciiRun",
     Utf16Le(u"abcdefghijklmn") + "\x3D\xD8" + Utf16Le(u"opqrstuvwxyzABCDEFGH").substr(2),
     "abcdefghijklmn\xEF\xBF\xBDopqrstuvwxyzABCDEFGH"},
};

class ReadFileTextTest : public testing::TestWithParam<std::tuple<TextCase, std::size_t>> {};

TEST_P(ReadFileTextTest, StreamsTheFilesText) {
    const auto& [c, pieceSize] = GetParam();
    TempTree tree;
    std::string path = tree.file("f", c.file);
    TextCollector sink;
    CountingHooks hooks;
    EXPECT_EQ(ReadFileText(path, sink, hooks, pieceSize), ReadOutcome::Ended);
    EXPECT_EQ(sink.all, c.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadFileTextTest,
                         testing::Combine(testing::ValuesIn(kTextCases),
                                          testing::ValuesIn(kPieceSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_piece" +
                                    std::to_string(std::get<1>(info.param));
                         });

struct UnreadableCase {
    const char* name;
    std::string (*make)(TempTree&);
    int error; // what the reading says: no regular file is no error
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

const UnreadableCase kUnreadableCases[] = {
    // Opening a FIFO without a writer, or reading one, would wait for ever.
    {"Fifo", [](TempTree& t) { return t.fifo("pipe"); }, 0},
    {"LinkToFifo",
     [](TempTree& t) {
         t.fifo("pipe");
         return t.link("to-pipe", t.path("pipe"));
     },
     0},
    // A device that never ends.
    {"LinkToDevZero", [](TempTree& t) { return t.link("zero", "/dev/zero"); }, 0},
    {"Socket", [](TempTree& t) { return t.socket("sock"); }, 0},
    {"DanglingLink", [](TempTree& t) { return t.link("dangling", t.path("missing")); }, ENOENT},
    {"MissingFile", [](TempTree& t) { return t.path("missing"); }, ENOENT},
    {"BelowAFile", [](TempTree& t) { return t.file("plain") + "/below"; }, ENOTDIR},
    {"Folder", [](TempTree& t) { return t.dir("sub"); }, 0},
};

class UnreadableFileTest : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFileTest, HasEmptyContentAndReturns) {
    TempTree tree;
    std::string path = GetParam().make(tree);
    TextCollector sink;
    CountingHooks hooks;
    int error = -1;
    EXPECT_EQ(ReadFileText(path, sink, hooks, kTextPieceSize, &error), ReadOutcome::Ended);
    EXPECT_EQ(sink.all, "");
    EXPECT_EQ(sink.pieces, 0);
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreadableFileTest, testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadFileText, FileWithoutReadRightIsEmptyAndSaysWhy) {
    TempTree tree;
    tree.chmod("", 0755); // the file's own rights deny the read, not its folder's
    std::string path = tree.file("secret", "abc");
    tree.chmod("secret", 0);
    auto readsEmpty = [&path] {
        TextCollector sink;
        CountingHooks hooks;
        int error = 0;
        return ReadFileText(path, sink, hooks, kTextPieceSize, &error) == ReadOutcome::Ended &&
               sink.all.empty() && error == EACCES;
    };
    if (!RightsCannotBeDenied()) {
        EXPECT_TRUE(readsEmpty());
        return;
    }
    // Root reads everything: try as an ordinary user in a child process.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(readsEmpty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot drop rights to test a denied read";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The reader keeps some of the process's own state between files; a forked child must still read
// its own files, not what its parent's descriptors of the same numbers hold.
TEST(ReadFileText, ForkedChildReadsItsOwnFiles) {
    TempTree tree;
    const std::string parentFile = tree.file("parent", "parent's text");
    const std::string childFile = tree.file("child", "child's text");
    TextCollector before;
    CountingHooks hooks;
    ASSERT_EQ(ReadFileText(parentFile, before, hooks), ReadOutcome::Ended);
    ASSERT_EQ(before.all, "parent's text");
    const std::string got = RunInChild([&] {
        TextCollector sink;
        CountingHooks childHooks;
        ReadFileText(childFile, sink, childHooks);
        return sink.all;
    });
    EXPECT_EQ(got, "child's text");
}

// Makes a file below folders whose path passes PATH_MAX, one folder at a time from inside the last.
std::string MakeDeepFile(const std::string& root, std::string_view content) {
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(root);
    std::string path = root;
    const std::string name(200, 'd');
    while (path.size() < 5000) {
        std::filesystem::create_directory(name);
        std::filesystem::current_path(name);
        path += "/" + name;
    }
    std::ofstream("f.txt", std::ios::binary) << content;
    std::filesystem::current_path(cwd);
    return path + "/f.txt";
}

TEST(ReadFileText, PathLongerThanTheKernelTakesIsRead) {
    TempTree tree;
    std::string path = MakeDeepFile(tree.root(), "deep text");
    TextCollector sink;
    CountingHooks hooks;
    EXPECT_EQ(ReadFileText(path, sink, hooks), ReadOutcome::Ended);
    EXPECT_EQ(sink.all, "deep text");
}

// A sparse file and a dense copy of the same bytes give the same text: the skipped holes stand for
// exactly their zero bytes, also right after a unit that waits for its second half.
struct SparseCase {
    const char* name;
    std::string head;       // at offset 0
    std::string beforeHole; // ends where the first block ends, right before the hole
    std::string tail;       // after the hole, at 1 MiB
};

void PrintTo(const SparseCase& c, std::ostream* os) {
    *os << c.name;
}

const SparseCase kSparseCases[] = {
    {"Bytes", "abc", "xyz", "uvw"},
    {"Utf16Le", Utf16Le(u"ab"), "c\0"s, "d\0"s},
    {"Utf16LeHighSurrogateBeforeHole", Utf16Le(u"a"), "\x3D\xD8", "c\0"s},
    {"Utf16BeHighSurrogateBeforeHole", Utf16Be(u"a"), "\xD8\x3D", "\0c"s},
    {"HoleFirst", "", "", "abc"},
};

class SparseFileTest : public testing::TestWithParam<SparseCase> {};

TEST_P(SparseFileTest, HolesReadAsTheirZeroBytes) {
    const SparseCase& c = GetParam();
    constexpr long long kBlock = 4096, kTailAt = 1 << 20, kSize = 3 << 20;
    TempTree tree;
    std::string sparse = tree.sparse("sparse", kSize, kTailAt, c.tail);
    {
        std::fstream out(sparse, std::ios::binary | std::ios::in | std::ios::out);
        out.write(c.head.data(), static_cast<std::streamsize>(c.head.size()));
        out.seekp(kBlock - static_cast<long long>(c.beforeHole.size()));
        out.write(c.beforeHole.data(), static_cast<std::streamsize>(c.beforeHole.size()));
    }
    std::string dense = tree.file("dense", ReadBytes(sparse));

    CountingHooks hooks;
    TextCollector fromSparse, fromDense;
    EXPECT_EQ(ReadFileText(sparse, fromSparse, hooks, 4096), ReadOutcome::Ended);
    EXPECT_EQ(ReadFileText(dense, fromDense, hooks, 4096), ReadOutcome::Ended);
    EXPECT_EQ(fromSparse.all.size(), fromDense.all.size());
    EXPECT_TRUE(fromSparse.all == fromDense.all);
    // The holes came as zero runs, not as bytes read.
    ASSERT_FALSE(fromSparse.zeroRuns.empty());
    EXPECT_GT(fromSparse.zeroRuns.front(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Rows, SparseFileTest, testing::ValuesIn(kSparseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadFileText, StopFlagTestedBetweenPiecesStopsWhenAsked) {
    TempTree tree;
    std::string path = tree.file("f", std::string(10 * 100, 'a'));
    {
        TextCollector sink;
        CountingHooks hooks;
        EXPECT_EQ(ReadFileText(path, sink, hooks, 100), ReadOutcome::Ended);
        EXPECT_EQ(sink.all.size(), 1000u);
        EXPECT_EQ(hooks.checks, 9); // between the ten pieces
    }
    {
        TextCollector sink;
        CountingHooks hooks;
        hooks.stopAtCheck = 3;
        EXPECT_EQ(ReadFileText(path, sink, hooks, 100), ReadOutcome::Stopped);
        EXPECT_EQ(sink.all.size(), 300u);
    }
}

TEST(ReadFileText, EndsWhenTheSinkNeedsNoMore) {
    TempTree tree;
    std::string path = tree.file("f", std::string(1000, 'a'));
    TextCollector sink;
    sink.enoughBytes = 150;
    CountingHooks hooks;
    EXPECT_EQ(ReadFileText(path, sink, hooks, 100), ReadOutcome::SinkDone);
    EXPECT_EQ(sink.all.size(), 200u);
    EXPECT_EQ(hooks.checks, 1);
}

TEST(ReadFileText, ReadableFileSaysNoError) {
    TempTree tree;
    const std::string path = tree.file("f", "text");
    TextCollector sink;
    CountingHooks hooks;
    int error = -1;
    EXPECT_EQ(ReadFileText(path, sink, hooks, 2, &error), ReadOutcome::Ended);
    EXPECT_EQ(sink.all, "text");
    EXPECT_EQ(error, 0);
}

// Counts the bytes of a text without keeping them.
struct ByteCounter final : TextSink {
    std::uint64_t bytes = 0;
    bool text(std::string_view piece) override {
        bytes += piece.size();
        return true;
    }
};

TEST(ReadFileText, EndlessFileWhoseSizeSaysZeroEndsAtTheLimit) {
    TempTree tree;
    // Eight bytes for each page of the address space: hundreds of GiB.
    const std::string path = tree.link("pagemap", "/proc/self/pagemap");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size != 0)
        GTEST_SKIP() << "no /proc/self/pagemap of size 0 here";
    ByteCounter sink;
    CountingHooks hooks;
    int error = -1;
    EXPECT_EQ(ReadFileText(path, sink, hooks, kTextPieceSize, &error), ReadOutcome::Ended);
    EXPECT_GT(sink.bytes, 0u);
    EXPECT_LE(sink.bytes, platform::kUnsizedReadLimit);
    EXPECT_EQ(error, 0);
    // The stop flag is still asked between pieces.
    CountingHooks stopping;
    stopping.stopAtCheck = 1;
    ByteCounter part;
    EXPECT_EQ(ReadFileText(path, part, stopping), ReadOutcome::Stopped);
    EXPECT_EQ(part.bytes, kTextPieceSize);
}

TEST(ReadFileText, ProcFileWhoseSizeSaysZeroIsReadToItsEnd) {
    TextCollector sink;
    CountingHooks hooks;
    EXPECT_EQ(ReadFileText("/proc/self/status", sink, hooks, 7), ReadOutcome::Ended);
    EXPECT_NE(sink.all.find("Name:"), std::string::npos);
    EXPECT_EQ(sink.all.back(), '\n');
}

} // namespace
