// SPDX-License-Identifier: GPL-3.0-or-later
// sorvane-find's filters: the values of --size and of --changed-within/--changed-before as read,
// and each filter option through the built program, with the messages for values it refuses.

#include "FilterValues.h"
#include "FindProcess.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace sorvane;
using namespace sorvane::find;
using namespace std::chrono_literals;

namespace {

// 2026-06-01 00:00:00 UTC: the tests read and write local times in UTC.
const FileTime kEdge{std::chrono::seconds(1'780'272'000)};

// Sets TZ and calls tzset so this process re-reads its zone. Dates such as "2026-06-01" are then
// read in UTC and land exactly on kEdge.
void UseUtc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// One text given to AddSizeBound and the bounds it should leave. nullopt means that bound must
// stay unset.
struct SizeCase {
    const char* text;
    std::optional<std::int64_t> minSize;
    std::optional<std::int64_t> maxSize;
};

// A leading '+' sets only the minimum, a leading '-' only the maximum, and a bare number sets
// both, which asks for an exact size. Units are powers of 1024 with the unit's letter in either
// case, and the B, KB and KiB spellings are taken alike. For example, "+10K" gives 10 × 1024 =
// 10240 as the minimum, and "-1g" gives 1 << 30 as the maximum.
TEST(FilterValuesTest, SizesAndTheirBounds) {
    const SizeCase cases[] = {
        {"+10K", 10240, std::nullopt},
        {"-2M", std::nullopt, 2097152},
        {"0", 0, 0},
        {"1kib", 1024, 1024},
        {"+1KB", 1024, std::nullopt},
        {"5b", 5, 5},
        {"5", 5, 5},
        {"-1g", std::nullopt, 1 << 30},
    };
    // Each case starts from fresh filters and an empty reason, so no bound carries over from the
    // case before.
    for (const SizeCase& c : cases) {
        FileFilters filters;
        std::string reason;
        ASSERT_TRUE(AddSizeBound(c.text, filters, reason)) << c.text << ": " << reason;
        EXPECT_EQ(filters.minSize, c.minSize) << c.text;
        EXPECT_EQ(filters.maxSize, c.maxSize) << c.text;
    }
}

// Repeated bounds only tighten. The minimum keeps the largest value ("+1K" then "+2K" gives 2048),
// and the maximum keeps the smallest ("-2M" then "-3M" leaves 2097152).
TEST(FilterValuesTest, RepeatedSizesNarrowTheRange) {
    FileFilters filters;
    std::string reason;
    for (const char* text : {"+1K", "-2M", "+2K", "-3M"})
        ASSERT_TRUE(AddSizeBound(text, filters, reason)) << text;
    EXPECT_EQ(filters.minSize, 2048);
    EXPECT_EQ(filters.maxSize, 2097152);
}

// An empty reason stands for the test's generic "not a size" or "not a time" message.
struct BadCase {
    const char* text;
    const char* reason;
};

// Refused texts include surrounding blanks, fractions, a doubled sign, a lone sign or unit, and an
// unknown unit. These all get the generic message. Values that overflow 64 bits, with or without a
// unit, get "is too large" instead.
TEST(FilterValuesTest, SizesRefusedWithTheirReason) {
    const std::string notASize = "is not a size: [+-]N with B, K, M or G (such as +10K or -2M)";
    const BadCase cases[] = {
        {"", ""},
        {"+", ""},
        {"10X", ""},
        {"1.5K", ""},
        {"K", ""},
        {"+-1", ""},
        {" 1K", ""},
        {"1K ", ""},
        {"1T", ""},
        {"99999999999999999999", "is too large"},
        {"+9999999999G", "is too large"},
    };
    for (const BadCase& c : cases) {
        FileFilters filters;
        std::string reason;
        EXPECT_FALSE(AddSizeBound(c.text, filters, reason)) << c.text;
        // The expected reason is the quoted text, a space, then the cause. *c.reason is the first
        // character, so an empty reason falls back to notASize; for example, "10X" expects "'10X'
        // is not a size: ...".
        EXPECT_EQ(reason, "'" + std::string(c.text) + "' " + (*c.reason ? c.reason : notASize));
        // A refused value must leave both bounds unset, not half-applied.
        EXPECT_FALSE(filters.minSize || filters.maxSize) << c.text;
    }
}

// One text given to ParseTimePoint and the time point it should yield.
struct TimeCase {
    const char* text;
    FileTime expected;
};

// Durations are subtracted from the given now, kEdge + 12h, so the results do not depend on the
// clock. Units are case-sensitive ("1M" is a month, "10min" is minutes). A year and a month are
// fixed second counts, and joined parts add up, with or without a space: "1h30min" gives 90min.
// Dates are read as local time, here UTC, so "2026-06-01 10:00:01" is kEdge + 10h + 1s.
TEST(FilterValuesTest, DurationsBeforeNowAndLocalDates) {
    UseUtc();
    const FileTime now = kEdge + 12h;
    const TimeCase cases[] = {
        {"2h", now - 2h},
        {"7d", now - 7 * 24h},
        {"3weeks", now - 21 * 24h},
        {"10min", now - 10min},
        {"1y", now - 31'557'600s},
        {"1M", now - 2'630'016s},
        {"1h30min", now - 90min},
        {"1h 30min", now - 90min},
        {"90s", now - 90s},
        {"5ms", now - 5ms},
        {"2days", now - 48h},
        {"2026-06-01", kEdge},
        {"2026-06-01 10:00:01", kEdge + 10h + 1s},
    };
    for (const TimeCase& c : cases) {
        FileTime out;
        std::string reason;
        ASSERT_TRUE(ParseTimePoint(c.text, now, out, reason)) << c.text << ": " << reason;
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// A sign, an upper-case unit, a one-digit day or a 'T' between date and time falls to the generic
// message. "1000y" is "too long". Dates whose fields are out of range, such as month 13, 30
// February, minute 60 or hour 24, are refused as "no such time" instead of being rolled over.
TEST(FilterValuesTest, TimesRefusedWithTheirReason) {
    UseUtc();
    const std::string notATime =
        "is not a duration (2h, 7d, 3weeks) or a date (2026-12-01, 2026-12-01 10:00:00)";
    const BadCase cases[] = {
        {"", ""},
        {"3fortnights", ""},
        {"2H", ""},
        {"h", ""},
        {"-2h", ""},
        {"2h-", ""},
        {"2026-12-1", ""},
        {"2026-12-01T10:00:00", ""},
        {"1000y", "is too long"},
        {"2026-13-01", "is no such time"},
        {"2026-02-30", "is no such time"},
        {"2026-12-01 10:60:00", "is no such time"},
        {"2026-12-01 24:00:00", "is no such time"},
    };
    for (const BadCase& c : cases) {
        FileTime out;
        std::string reason;
        EXPECT_FALSE(ParseTimePoint(c.text, kEdge, out, reason)) << c.text;
        EXPECT_EQ(reason, "'" + std::string(c.text) + "' " + (*c.reason ? c.reason : notATime));
    }
}

// Sets both the access and the modification time (times[0] and times[1]) to the given point.
// Nanoseconds since the epoch are split into seconds and the remainder: for example, 1.5 s is
// tv_sec 1, tv_nsec 500000000. A relative path resolves from the working folder, and flag 0
// follows symlinks.
void SetChanged(const std::string& path, std::chrono::system_clock::time_point when) {
    const auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    timespec times[2];
    times[0].tv_sec = since.count() / 1'000'000'000;
    times[0].tv_nsec = since.count() % 1'000'000'000;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A status-2 case with an empty err leaves the message unchecked (see the check after the run).
struct OptionCase {
    const char* name;
    std::vector<std::string> args; // the tree's folder is added at the end
    int status;
    std::vector<std::string> listed; // relative to the tree, sorted
    std::string err;
};

// Files sit one second either side of kEdge. Their sizes straddle 1K: small.txt has 6 bytes,
// edge.txt 1024, big.txt 2048 and m.txt 2054. old.md and recent.md are set from the clock, 2h ago
// and now. The src folder's time is set last, after its files were written into it.
TEST(FilterOptionsTest, EachOptionAndEachRefusedValue) {
    UseUtc();
    TempTree t;
    const auto now = std::chrono::system_clock::now();
    const auto edge = std::chrono::system_clock::time_point(kEdge.time_since_epoch());
    SetChanged(t.file(".git/config", "needle"), edge - 1s);
    SetChanged(t.file("node_modules/m.txt", std::string(2048, 'n') + "needle"), edge + 1s);
    SetChanged(t.file("src/small.txt", "needle"), edge - 1s);
    SetChanged(t.file("src/edge.txt", std::string(1024, 'x')), edge);
    SetChanged(t.file("src/big.txt", std::string(2042, 'x') + "needle"), edge + 1s);
    SetChanged(t.file("old.md", "needle"), now - 2h);
    SetChanged(t.file("recent.md", "needle"), now);
    SetChanged(t.dir("src"), edge);
    const std::vector<std::string> all = {".git/config",  "node_modules/m.txt", "old.md",
                                          "recent.md",    "src/big.txt",        "src/edge.txt",
                                          "src/small.txt"};
    const std::string tryHelp = "\nTry 'sorvane-find --help' for more information.\n";
    const OptionCase cases[] = {
        {"NoFilter", {}, 0, all, ""},
        {"Exclude",
         {"-E", ".git,node_modules"},
         0,
         {"old.md", "recent.md", "src/big.txt", "src/edge.txt", "src/small.txt"},
         ""},
        {"ExcludeWithBlanksAndFullWidthComma",
         {"--exclude= .git ，node_modules"},
         0,
         {"old.md", "recent.md", "src/big.txt", "src/edge.txt", "src/small.txt"},
         ""},
        {"ExcludeRepeated",
         {"-E", ".git", "-E", "*.md,small*"},
         0,
         {"node_modules/m.txt", "src/big.txt", "src/edge.txt"},
         ""},
        {"AtLeast1K", {"-S", "+1K"}, 0, {"node_modules/m.txt", "src/big.txt", "src/edge.txt"}, ""},
        {"AtMost1K",
         {"--size=-1k"},
         0,
         {".git/config", "old.md", "recent.md", "src/edge.txt", "src/small.txt"},
         ""},
        {"Exactly1K", {"-S1K"}, 0, {"src/edge.txt"}, ""},
        {"SizeRepeated", {"-S", "+1K", "-S", "-2047"}, 0, {"src/edge.txt"}, ""},
        {"ChangedWithinADate",
         {"--changed-within", "2026-06-01"},
         0,
         {"node_modules/m.txt", "old.md", "recent.md", "src/big.txt", "src/edge.txt"},
         ""},
        {"ChangedBeforeADateAndTime",
         {"--changed-before=2026-06-01 00:00:01"},
         0,
         {".git/config", "src/edge.txt", "src/small.txt"},
         ""},
        {"ChangedWithinADuration", {"--changed-within=1h"}, 0, {"recent.md"}, ""},
        {"ChangedBeforeADuration",
         {"--changed-before", "1h"},
         0,
         {".git/config", "node_modules/m.txt", "old.md", "src/big.txt", "src/edge.txt",
          "src/small.txt"},
         ""},
        {"WithPatternsAndKeywords",
         {"-p", "*.TXT", "-k", "NEEDLE", "-E", "node_modules", "-S", "+1K", "--changed-within",
          "2026-06-01"},
         0,
         {"src/big.txt"},
         ""},
        {"NothingPasses", {"-S", "+1G"}, 1, {}, ""},
        {"SizeNotASize",
         {"-S", "10X"},
         2,
         {},
         "sorvane-find: --size: '10X' is not a size: [+-]N with B, K, M or G (such as +10K or "
         "-2M)" +
             tryHelp},
        {"SizeTooLarge",
         {"--size=+9999999999G"},
         2,
         {},
         "sorvane-find: --size: '+9999999999G' is too large" + tryHelp},
        {"SizeMissing", {"-S"}, 2, {}, ""}, // the folder is taken as its value
        {"ChangedWithinNotATime",
         {"--changed-within=3fortnights"},
         2,
         {},
         "sorvane-find: --changed-within: '3fortnights' is not a duration (2h, 7d, 3weeks) or a "
         "date (2026-12-01, 2026-12-01 10:00:00)" +
             tryHelp},
        {"ChangedBeforeNoSuchDay",
         {"--changed-before", "2026-02-30"},
         2,
         {},
         "sorvane-find: --changed-before: '2026-02-30' is no such time" + tryHelp},
        {"ChangedWithinTooLong",
         {"--changed-within", "1000y"},
         2,
         {},
         "sorvane-find: --changed-within: '1000y' is too long" + tryHelp},
    };
    // The folder goes last in the arguments. Each output line has the root and its '/' cut off:
    // "/tmp/x/old.md" with root "/tmp/x" becomes "old.md". The lines are then sorted so the order
    // does not matter.
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(t.root());
        const FindOutcome outcome = RunFind(args);
        EXPECT_EQ(outcome.status, c.status);
        std::vector<std::string> listed;
        for (std::size_t start = 0, end; (end = outcome.out.find('\n', start)) != std::string::npos;
             start = end + 1)
            listed.push_back(
                outcome.out.substr(start + t.root().size() + 1, end - start - t.root().size() - 1));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed);
        // stderr is compared unless the case is a refusal with no message given, as with
        // SizeMissing.
        if (!c.err.empty() || c.status != 2) {
            EXPECT_EQ(outcome.err, c.err);
        }
    }
    // With the folder first, a trailing -E or --size has nothing left to take. The short option is
    // named by its long form in the message.
    EXPECT_EQ(RunFind({t.root(), "-E"}).err, "sorvane-find: --exclude: needs a value" + tryHelp);
    EXPECT_EQ(RunFind({t.root(), "--size"}).err, "sorvane-find: --size: needs a value" + tryHelp);
}

} // namespace
