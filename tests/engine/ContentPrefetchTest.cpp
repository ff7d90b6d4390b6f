// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ContentPrefetch.h"

#include "FileListSupport.h"
#include "TempTree.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <tuple>

using namespace sorvane;
using namespace std::string_literals;

namespace {

// 2^40 bytes, the size of the sparse files below.
constexpr long long kTiB = 1LL << 40;

// Never asks to stop. It counts each call, so a test can tell whether pieces were read on the
// caller's thread. `checks` is mutable because stopRequested is const.
struct CountingHooks final : SearchHooks {
    mutable int checks = 0; // tests of the stop flag
    bool stopRequested() const override {
        ++checks;
        return false;
    }
};

// Hooks whose stop request follows a flag another thread sets.
struct FlagHooks final : SearchHooks {
    // Held by reference, so the atomic must outlive the hooks.
    const std::atomic<bool>& flag;
    explicit FlagHooks(const std::atomic<bool>& flag) : flag(flag) {}
    bool stopRequested() const override { return flag.load(); }
};

// Waits for an outcome another thread brings about; false if it never came.
template <typename Condition> bool WaitFor(Condition condition) {
    // Gives up after 60 seconds. It yields between checks rather than sleeping.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Unlike the other helper of this name, the order mark is always written.
std::string Utf16(std::u16string_view units, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : units) {
        char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// Files of every kind the content test meets, three times over under different folders so that
// the list is longer than the small look-aheads below, with both outcomes mixed irregularly.
class MixedTree {
public:
    // Thirteen paths a folder times three, plus the huge file, make 40 entries. They include a
    // FIFO, a link to /dev/zero and a dangling link, which the prefetch must meet without hanging
    // or failing.
    MixedTree() {
        std::vector<std::string> paths;
        for (const char* folder : {"a/", "b/", "c/"}) {
            const std::string f = folder;
            paths.push_back(tree.file(f + "both.txt", "Alpha and BETA"));
            paths.push_back(tree.file(f + "alpha.txt", "only alpha"));
            paths.push_back(tree.file(f + "none.txt", "nothing here"));
            paths.push_back(tree.file(f + "betaFar.txt", std::string(5000, 'x') + "beta"));
            paths.push_back(
                tree.file(f + "bothFar.txt", "alpha" + std::string(9000, '.') + "Beta"));
            paths.push_back(tree.file(f + "le.txt", Utf16(u"ALPHA \u4E2D beta", false)));
            // The `s` suffix keeps the zero code unit, so "beta" is split by a NUL.
            paths.push_back(tree.file(f + "be.txt", Utf16(u"be\0ta"s, true)));
            paths.push_back(tree.file(f + "empty.txt", ""));
            paths.push_back(tree.fifo(f + "pipe"));
            paths.push_back(tree.link(f + "zero", "/dev/zero"));
            paths.push_back(tree.link(f + "dangling", tree.path(f + "gone")));
            // The zero bytes split "beta", while "alpha" stays whole.
            paths.push_back(tree.file(f + "zeros.bin", "\0\0alpha\0be\0ta"s));
            // "中文" in GBK: found by a UTF-8 keyword through its GB18030 form.
            paths.push_back(tree.file(f + "gbk.txt", "\xD6\xD0\xCE\xC4 beta"));
        }
        // A keyword at each end of a 1 TiB file of holes.
        std::string huge = tree.sparse("huge", kTiB, kTiB - 100, "xx BETA xx");
        // Opening for in and out does not truncate. "alpha" is written at offset 10, inside the
        // hole, near the start of the file.
        std::fstream(huge, std::ios::binary | std::ios::in | std::ios::out).seekp(10) << "alpha";
        // Put at index 5, among the others rather than at an end of the list.
        paths.insert(paths.begin() + 5, huge);
        files = ListOf(paths);
    }

    TempTree tree;
    FileList files;
};

struct KeywordRow {
    const char* name;
    TextList keywords;
    int relation;
};

// Relation 2 is neither named constant. Like every row, it is checked only against the
// single-thread reference.
const KeywordRow kKeywordRows[] = {
    {"AllOfTwo", {"alpha", "beta"}, kRelationAll},
    {"AnyOfTwo", {"alpha", "beta"}, kRelationAny},
    {"OtherRelationLikeAny", {"beta", "alpha"}, 2},
    {"OneKeyword", {"beta"}, kRelationAll},
    {"EmptyKeywordAndOneAll", {"", "alpha"}, kRelationAll},
    {"EmptyKeywordAndOneAny", {"", "nowhere"}, kRelationAny},
    {"CapitalKeywordAny", {"Alpha", "beta"}, kRelationAny},
    {"CapitalKeywordAll", {"Alpha", "beta"}, kRelationAll},
    {"ChineseAndZeroByte", {"\xE4\xB8\xAD", "\0be"s}, kRelationAny},
    {"ChineseAndBetaAll", {"\xE4\xB8\xAD\xE6\x96\x87", "beta"}, kRelationAll},
};

// Lets gtest print the row's name rather than its bytes in failure messages and test names.
void PrintTo(const KeywordRow& row, std::ostream* os) {
    *os << row.name;
}

struct SetupRow {
    const char* name;
    unsigned threads;
    std::size_t lookAhead;
    std::size_t pieceSize;
};

// The 7-byte pieces put keyword occurrences across piece borders.
const SetupRow kSetupRows[] = {
    {"CallerThread", 1, 0, kTextPieceSize}, {"TwoThreadsOneAhead", 2, 1, kTextPieceSize},
    {"TwoThreadsSmallPieces", 2, 0, 7},     {"ThreeThreadsTwoAhead", 3, 2, 1000},
    {"EightThreads", 8, 0, kTextPieceSize},
};

void PrintTo(const SetupRow& row, std::ostream* os) {
    *os << row.name;
}

class PrefetchResults : public testing::TestWithParam<std::tuple<KeywordRow, SetupRow>> {
protected:
    // One MixedTree serves all 50 row combinations, so the 40 files and the sparse file are made
    // once per suite and deleted in TearDownTestSuite.
    static void SetUpTestSuite() { mixed = new MixedTree; }
    static void TearDownTestSuite() {
        delete mixed;
        mixed = nullptr;
    }
    static MixedTree* mixed;
};

MixedTree* PrefetchResults::mixed = nullptr;

// For each file in list order, the reference verdict is computed on this thread with the same
// piece size and then compared with the prefetch's verdict. The hooks never ask to stop, so
// Stopped counts as a failure.
TEST_P(PrefetchResults, AreThoseOfTheSingleThreadTestInListOrder) {
    const auto& [row, setup] = GetParam();
    const FileList& files = mixed->files;
    PrefetchOptions options;
    options.threads = setup.threads;
    options.lookAhead = setup.lookAhead;
    options.pieceSize = setup.pieceSize;
    options.relation = row.relation;
    ContentPrefetch prefetch(files, row.keywords, options);
    for (std::size_t i = 0; i < files.size(); ++i) {
        CountingHooks hooks;
        const bool expected = MatchFileKeywordsInPieces(files.fullPath(i), row.relation,
                                                        row.keywords, hooks, setup.pieceSize);
        const FileVerdict verdict = prefetch.test(i, row.relation, hooks);
        ASSERT_NE(verdict, FileVerdict::Stopped) << files.fullPath(i);
        EXPECT_EQ(verdict == FileVerdict::Passes, expected) << files.fullPath(i);
    }
}

// 10 keyword rows times 5 setup rows give 50 tests, each named "<keyword row>_<setup row>".
INSTANTIATE_TEST_SUITE_P(Rows, PrefetchResults,
                         testing::Combine(testing::ValuesIn(kKeywordRows),
                                          testing::ValuesIn(kSetupRows)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Even indices hold both keywords and odd ones only "alpha". The prefetch is built for "any", but
// from file 1 on test() asks for "all": even files must then pass and odd ones fail.
TEST(ContentPrefetch, RelationChangedAfterTheFilesWereReadHoldsForTheRest) {
    TempTree tree;
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        // "beta" far behind "alpha": a worker reading under "any" stops before it.
        paths.push_back(
            tree.file("both" + std::to_string(i), "alpha" + std::string(5000, '.') + "beta"));
        paths.push_back(tree.file("one" + std::to_string(i), "alpha" + std::string(5000, '.')));
    }
    const FileList files = ListOf(paths);
    const TextList keywords = {"alpha", "beta"};
    PrefetchOptions options;
    options.threads = 2;
    // A look-ahead covering every file lets the workers read the whole list before the relation
    // changes.
    options.lookAhead = files.size();
    options.pieceSize = 1000;
    options.relation = kRelationAny;
    ContentPrefetch prefetch(files, keywords, options);

    CountingHooks hooks;
    EXPECT_EQ(prefetch.test(0, kRelationAny, hooks), FileVerdict::Passes);
    // Every file read under "any" before the relation changes.
    ASSERT_TRUE(WaitFor([&] { return prefetch.idle(); }));
    // Only the checks made after this point count as reading on the caller's thread.
    const int checksBefore = hooks.checks;
    for (std::size_t i = 1; i < files.size(); ++i) {
        const FileVerdict expected = i % 2 == 0 ? FileVerdict::Passes : FileVerdict::Fails;
        EXPECT_EQ(prefetch.test(i, kRelationAll, hooks), expected) << i;
    }
    // The files cut short were read again on the caller's thread, testing the stop flag between
    // pieces.
    EXPECT_GT(hooks.checks, checksBefore);
}

// Even indices hold only "beta" and odd ones neither keyword. Read under "all", a file without
// "alpha" fails, so "beta" is never looked for. Asked under "any", the even files must still pass.
TEST(ContentPrefetch, RelationChangedToAnyAfterFilesWereReadUnderAll) {
    TempTree tree;
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        // Read whole under "all", a file without "alpha" ends there: "beta" is not looked for.
        paths.push_back(tree.file("beta" + std::to_string(i), "only beta here"));
        paths.push_back(tree.file("none" + std::to_string(i), "neither keyword"));
    }
    const FileList files = ListOf(paths);
    const TextList keywords = {"alpha", "beta"};
    PrefetchOptions options;
    options.threads = 2;
    options.lookAhead = files.size();
    options.relation = kRelationAll;
    ContentPrefetch prefetch(files, keywords, options);

    CountingHooks hooks;
    // File 0 has "beta" but no "alpha", so it fails under "all".
    EXPECT_EQ(prefetch.test(0, kRelationAll, hooks), FileVerdict::Fails);
    ASSERT_TRUE(WaitFor([&] { return prefetch.idle(); }));
    for (std::size_t i = 1; i < files.size(); ++i) {
        const FileVerdict expected = i % 2 == 0 ? FileVerdict::Passes : FileVerdict::Fails;
        EXPECT_EQ(prefetch.test(i, kRelationAny, hooks), expected) << i;
    }
}

// File i holds the needle when i % 3 == 0. fileBegun raises tooFar if a worker begins a file at or
// past `asked` plus the look-ahead.
TEST(ContentPrefetch, WorkersNeverBeginMoreThanTheLookAheadPastTheCaller) {
    TempTree tree;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i)
        paths.push_back(tree.file("f" + std::to_string(i), i % 3 == 0 ? "needle" : "hay"));
    const FileList files = ListOf(paths);
    const TextList keywords = {"needle"};

    constexpr std::size_t kLookAhead = 6;
    std::atomic<std::size_t> asked{0}; // files the caller has taken, counted before it asks
    std::atomic<std::size_t> begun{0};
    std::atomic<bool> tooFar{false};
    PrefetchOptions options;
    options.threads = 3;
    options.lookAhead = kLookAhead;
    // Runs on the worker threads, which is why the counters it touches are atomics.
    options.fileBegun = [&](std::size_t index) {
        ++begun;
        if (index >= asked.load() + kLookAhead)
            tooFar = true;
    };
    ContentPrefetch prefetch(files, keywords, options);
    // Three threads are kept because there are files and a non-empty lower-case keyword.
    ASSERT_EQ(prefetch.threads(), 3u);
    EXPECT_EQ(prefetch.lookAhead(), kLookAhead);

    CountingHooks hooks;
    std::size_t next = 0;
    // The caller takes a few files, then holds while the workers run as far as they may.
    for (std::size_t step : {0, 3, 1, 5, 2}) {
        for (; step > 0; --step, ++next) {
            // Raised before test() asks, so a worker that has just been let further on is never
            // reported as too far.
            asked = next + 1;
            EXPECT_EQ(prefetch.test(next, kRelationAll, hooks),
                      next % 3 == 0 ? FileVerdict::Passes : FileVerdict::Fails);
        }
        ASSERT_TRUE(WaitFor([&] { return prefetch.idle(); })) << next;
        // At most the look-ahead past the caller, and once there at least half of it.
        EXPECT_LE(begun.load(), next + kLookAhead) << next;
        EXPECT_GE(begun.load(), next + kLookAhead / 2) << next;
    }
    EXPECT_FALSE(tooFar.load());
}

// The 1 TiB file has 8192 'h' bytes at its start and "needle" 10 bytes before its end. Its first
// piece blocks its worker. The caller's hooks ask to stop once `inside` is set, so test(0) must
// return Stopped without reading the file through.
TEST(ContentPrefetch, StopInsideATebibyteFileReturnsAtOnceAndTheWorkerLeavesIt) {
    TempTree tree;
    std::string huge = tree.sparse("huge", kTiB, 0, std::string(8192, 'h'));
    std::fstream(huge, std::ios::binary | std::ios::in | std::ios::out).seekp(kTiB - 10)
        << "needle";
    const FileList files = ListOf({huge, tree.file("a", "needle"), tree.file("b", "hay")});
    const TextList keywords = {"needle"};

    std::atomic<bool> inside{false};
    std::atomic<int> hugePieces{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    PrefetchOptions options;
    options.threads = 2;
    options.pieceSize = 1024;
    options.pieceRead = [&](std::size_t index) {
        if (index != 0)
            return;
        // Only the first piece of file 0 sets `inside` and waits. Any later piece just counts,
        // which the last check uses.
        if (++hugePieces == 1) {
            inside = true;
            released.wait(); // the worker is busy in this file while the caller stops
        }
    };
    // Held by unique_ptr so the prefetch can be destroyed, joining its workers, before the final
    // check.
    auto prefetch = std::make_unique<ContentPrefetch>(files, keywords, options);

    FlagHooks stopOnceInside(inside);
    EXPECT_EQ(prefetch->test(0, kRelationAll, stopOnceInside), FileVerdict::Stopped);
    EXPECT_TRUE(prefetch->stopping());
    CountingHooks hooks;
    // Once stopping, the prefetch gives Stopped for other files too, even with hooks that never
    // ask to stop.
    EXPECT_EQ(prefetch->test(1, kRelationAll, hooks), FileVerdict::Stopped);

    // The worker is released before the reset. Otherwise it would still be waiting in pieceRead
    // and the join would never end.
    release.set_value();
    prefetch.reset(); // joins
    // Left at the first test of the stop flag, after the one piece read when the caller stopped.
    EXPECT_EQ(hugePieces.load(), 1);
}

// Two sparse 1 TiB files, one for each worker. pieceRead keeps each worker inside its first piece
// until the prefetch reports stopping. No test() is called here, so only destruction can end the
// wait.
TEST(ContentPrefetch, DestroyedWhileWorkersAreInsideLargeFiles) {
    TempTree tree;
    const std::string text(8192, 't');
    const FileList files =
        ListOf({tree.sparse("one", kTiB, 0, text), tree.sparse("two", kTiB, 0, text),
                tree.file("three", "needle")});
    const TextList keywords = {"needle"};

    std::atomic<ContentPrefetch*> owner{nullptr};
    std::atomic<int> inside{0};
    std::atomic<int> pieces{0};
    PrefetchOptions options;
    options.threads = 2;
    options.pieceSize = 1024;
    options.pieceRead = [&](std::size_t) {
        ++pieces;
        ++inside;
        // Stay in the file until the search is being torn down.
        while (owner.load() == nullptr || !owner.load()->stopping())
            std::this_thread::yield();
    };
    auto prefetch = std::make_unique<ContentPrefetch>(files, keywords, options);
    owner = prefetch.get();
    // Both workers are now inside their files.
    ASSERT_TRUE(WaitFor([&] { return inside.load() == 2; }));
    prefetch.reset();
    // Two pieces means each worker read exactly one piece before leaving.
    EXPECT_EQ(pieces.load(), 2); // each worker left its file at the next test of the stop flag
}

// None of these rows leaves a lower-case keyword with text, and threads() drops to 1. Only empty
// keywords under "all" pass every file, even the FIFO. The capital "X" matches nothing, not even
// the "x" in file a.
TEST(ContentPrefetch, WithoutTextToLookForNoWorkerRuns) {
    TempTree tree;
    const FileList files = ListOf({tree.file("a", "x"), tree.fifo("p")});
    struct Row {
        const char* name;
        TextList keywords;
        int relation;
        FileVerdict verdict;
    } rows[] = {
        {"NoKeywords", {}, kRelationAny, FileVerdict::Fails},
        {"OnlyEmpty", {"", ""}, kRelationAll, FileVerdict::Passes},
        {"OnlyCapital", {"X"}, kRelationAny, FileVerdict::Fails},
    };
    for (const Row& row : rows) {
        PrefetchOptions options;
        options.threads = 4;
        ContentPrefetch prefetch(files, row.keywords, options);
        EXPECT_EQ(prefetch.threads(), 1u) << row.name;
        CountingHooks hooks;
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(prefetch.test(i, row.relation, hooks), row.verdict) << row.name << i;
    }
}

// The collection's listener as the prefetch, with a note of what the collection has appended.
class PublishingListener final : public CollectionListener {
public:
    // Forwards the collection's append calls to the prefetch.
    explicit PublishingListener(ContentPrefetch& prefetch) : prefetch_(prefetch) {}
    void BeginAppend() override { prefetch_.BeginAppend(); }
    void EndAppend(std::size_t count) override {
        // `published` is set before the prefetch hears of the new count, so a worker told of
        // `count` files already finds published at least that large.
        published = count;
        prefetch_.EndAppend(count);
    }
    std::atomic<std::size_t> published{0};

private:
    ContentPrefetch& prefetch_;
};

// Holds the walk, once the first folder's files are in the list, until a worker has begun one.
struct HoldingHooks final : SearchHooks {
    const FileList& files;
    const std::atomic<std::size_t>& begun;
    mutable bool readDuringWalk = false;
    HoldingHooks(const FileList& files, const std::atomic<std::size_t>& begun)
        : files(files), begun(begun) {}
    bool stopRequested() const override {
        if (!readDuringWalk && files.size() > 0)
            readDuringWalk = WaitFor([&] { return begun.load() > 0; });
        return false;
    }
};

// Six folders of five files make 30. Files f0, f2 and f4 hold "NEEDLE" in capitals, which the
// keyword "needle" must match.
TEST(ContentPrefetch, WorkersReadTheFilesCollectedSoFarWhileTheWalkGoesOn) {
    TempTree tree;
    for (int folder = 0; folder < 6; ++folder)
        for (int i = 0; i < 5; ++i)
            tree.file("d" + std::to_string(folder) + "/f" + std::to_string(i) + ".txt",
                      i % 2 == 0 ? "x NEEDLE x" : "hay");
    FileList files;
    std::atomic<std::size_t> begun{0};
    std::atomic<bool> unpublished{false}; // a worker began a file not yet appended whole
    PrefetchOptions options;
    options.threads = 2;
    options.lookAhead = 4;
    // Growing: the list starts empty and is appended to by CollectFiles while the workers run.
    options.growing = true;
    std::unique_ptr<PublishingListener> listener;
    // `listener` is set before CollectFiles appends anything, so a worker's call here always finds
    // it.
    options.fileBegun = [&](std::size_t index) {
        if (index >= listener->published.load())
            unpublished = true;
        ++begun;
    };
    const TextList keywords = {"needle"};
    ContentPrefetch prefetch(files, keywords, options);
    listener = std::make_unique<PublishingListener>(prefetch);

    CollectOptions collect;
    collect.patterns = "*.txt";
    collect.sizes = FileSizes::Later;
    collect.listener = listener.get();
    HoldingHooks hooks(files, begun);
    ASSERT_EQ(CollectFiles(tree.root(), collect, files, hooks), 30);
    // Tells the prefetch that no more files will be appended.
    prefetch.Complete();
    EXPECT_TRUE(hooks.readDuringWalk);

    for (std::size_t i = 0; i < files.size(); ++i) {
        // Names are "f0.txt" to "f4.txt", so character 1 is the digit.
        const bool needle = (files.name(i)[1] - '0') % 2 == 0; // f0, f2 and f4 hold it
        EXPECT_EQ(prefetch.test(i, kRelationAll, hooks),
                  needle ? FileVerdict::Passes : FileVerdict::Fails)
            << files.fullPath(i);
    }
    EXPECT_FALSE(unpublished.load());
}

// With a growing list, the thread count starts at 1 because there is no file yet. It grows with
// the files to 3, fewer than the 8 asked for.
TEST(ContentPrefetch, GrowingListStartsNoMoreWorkersThanFiles) {
    TempTree tree;
    FileList files;
    PrefetchOptions options;
    options.threads = 8;
    options.growing = true;
    const TextList keywords = {"needle"};
    ContentPrefetch prefetch(files, keywords, options);
    EXPECT_EQ(prefetch.threads(), 1u); // no file yet: nobody to read it
    for (const char* name : {"a", "b", "c"}) {
        const std::string path = tree.file(name, name == std::string("b") ? "needle" : "hay");
        // Each append is bracketed by BeginAppend and EndAppend with the new size, as the listener
        // does during a walk.
        prefetch.BeginAppend();
        files.AddPath(path, 0);
        prefetch.EndAppend(files.size());
    }
    prefetch.Complete();
    EXPECT_EQ(prefetch.threads(), 3u);
    CountingHooks hooks;
    EXPECT_EQ(prefetch.test(0, kRelationAll, hooks), FileVerdict::Fails);
    EXPECT_EQ(prefetch.test(1, kRelationAll, hooks), FileVerdict::Passes);
    EXPECT_EQ(prefetch.test(2, kRelationAll, hooks), FileVerdict::Fails);
}

} // namespace
