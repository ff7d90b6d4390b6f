// SPDX-License-Identifier: GPL-3.0-or-later
// sorvane-find --lines: the lines of each listed file that hold a keyword, as grep -n writes them.

#include "FindProcess.h"
#include "TempTree.h"
#include "engine/TextEncoding.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// What GNU grep prints for the lines of `path` holding one of `keys` (fixed strings, ASCII case
// ignored), each "PATH:LINE:TEXT".
std::string GrepLines(const std::string& path, const std::vector<std::string>& keys) {
    // LC_ALL=C makes -i fold only the ASCII letters and leaves every other byte as it is, the same
    // folding the keywords get; -H writes the path even though grep gets one file, and -F takes
    // each key as a fixed string.
    std::string command = "LC_ALL=C grep -H -n -i -F";
    for (const std::string& key : keys)
        command += " -e '" + key + "'";
    command += " -- '" + path + "'";
    // popen runs the command through the shell, which is why the keys and the path are
    // single-quoted.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen");
    std::string out;
    char buffer[4096];
    // The loop reads until fread returns 0. grep's exit status is dropped, so a file with no
    // matching line adds nothing to the result.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Cuts `out` into the records each ended by `ending`. Text after the last ending is dropped:
// "a\nb" gives {"a"}, and "" gives no record.
std::vector<std::string> Split(const std::string& out, char ending) {
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find(ending, start)) != std::string::npos; start = end + 1)
        records.push_back(out.substr(start, end - start));
    return records;
}

// A tree of UTF-8 text files: words in mixed case, Chinese text, empty lines, lines holding two
// keywords or one twice, files without a last line end, files without any keyword.
TEST(FindLinesTest, SameLinesAsGrepInTheSameFileOrder) {
    TempTree tree;
    const char* words[] = {"alpha", "Beta", "ALPHABET", "gamma",     "中文", "关键字",
                           "",      "be",   "betamax",  "Gamma-ray", "αβγ",  "x"};
    // A fixed seed makes the same tree on every run, so a failure can be repeated.
    std::mt19937 random(23);
    for (int f = 0; f < 40; ++f) {
        std::string text;
        // From 0 to 29 lines, so some files are empty and hold no keyword.
        const int lines = static_cast<int>(random() % 30);
        for (int l = 0; l < lines; ++l) {
            // From 0 to 5 words a line. The empty word adds only a blank, so some lines hold no
            // visible text.
            for (int w = static_cast<int>(random() % 6); w > 0; --w)
                text += std::string(words[random() % std::size(words)]) + " ";
            text += '\n';
        }
        // Every fifth file that has any text loses its final newline, so its last line has no line
        // end.
        if (f % 5 == 0 && !text.empty())
            text.pop_back();
        // Spread over 4 top folders and 3 subfolders (f % 4, f % 3), so the listing order crosses
        // folders rather than following the file numbers.
        tree.file("d" + std::to_string(f % 4) + "/s" + std::to_string(f % 3) + "/f" +
                      std::to_string(f) + ".txt",
                  text);
    }
    // One key in lower case and one in capitals. grep -i and sorvane-find must both match either
    // case.
    const std::vector<std::string> keys = {"alpha", "GAMMA"};
    for (const char* relation : {"--all", "--any"}) {
        SCOPED_TRACE(relation);
        // With -0 each listed path ends with a NUL byte. This list fixes both the files and the
        // order the --lines output must follow.
        const FindOutcome files = RunFind({"-0", relation, "-k", "alpha,GAMMA", tree.root()});
        const std::vector<std::string> listed = Split(files.out, '\0');
        // Checks that enough files matched for the comparison to mean something.
        ASSERT_GT(listed.size(), 3u);
        std::string expected;
        for (const std::string& path : listed)
            expected += GrepLines(path, keys);
        const FindOutcome lines = RunFind({"-n", relation, "-k", "alpha,GAMMA", tree.root()});
        EXPECT_EQ(lines.status, 0);
        EXPECT_EQ(lines.err, "");
        // There are more line records than files, so at least one file gave several lines.
        EXPECT_GT(Split(lines.out, '\n').size(), listed.size());
        EXPECT_EQ(lines.out, expected);
    }
}

// The UTF-16 of `text`, after a byte-order mark when `mark`.
std::string Utf16(std::u16string_view text, bool bigEndian = false, bool mark = true) {
    // The order mark FF FE begins little-endian text and FE FF big-endian. For example, U+4E2D
    // becomes the bytes 2D 4E in little-endian and 4E 2D in big-endian.
    std::string bytes = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t c : text) {
        const char low = static_cast<char>(c & 0xFF);
        const char high = static_cast<char>(c >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

struct LinesCase {
    const char* name;
    std::vector<std::string> args; // "@" is the tree's folder
    int status;
    std::string out; // "@" is the tree's folder
};

TEST(FindLinesTest, NullEndingEncodingsAndQuoting) {
    TempTree tree;
    std::string gbk;
    // ASSERT stops the test when the encoder fails, since gbk would then hold no usable text.
    ASSERT_TRUE(
        sorvane::EncodeFromUtf8(sorvane::TextEncoding::Gb18030, "第一行\n中文关键字 KEY\n", gbk));
    tree.file("a.txt", "one\nkey two\nthree KEY key\n");
    tree.file("gbk.txt", gbk);
    std::string big5;
    ASSERT_TRUE(sorvane::EncodeFromUtf8(sorvane::TextEncoding::Big5,
                                        "第一行說明文字\n允許Windows 使用者登入\n", big5));
    tree.file("big5.txt", big5);
    // CRLF line ends with no end on the last line. The expected line is "中 key" without the
    // carriage return.
    tree.file("u16.txt", Utf16(u"one\r\n\u4E2D key\r\nlast"));
    tree.file("u16le.txt", Utf16(u"one\r\n\u4E2D key\r\nlast", false, false));
    tree.file("u16be.txt", Utf16(u"one\n\u4E2D key\nlast key\n", true, false));
    // The folder name holds a newline, so the listed path must come out in $'...' quoting.
    tree.file("z\n/q.txt", "a key\n");
    // "Key" matches both "key" and "KEY" case-insensitively. With -0 the path ends with a NUL byte
    // in place of the colon. With no -k, no line is written and the status stays 0. A keyword
    // found nowhere lists no file and gives status 1.
    const LinesCase cases[] = {
        {"Plain",
         {"-n", "-p", "a.txt", "-k", "Key", "@"},
         0,
         "@/a.txt:2:key two\n@/a.txt:3:three KEY key\n"},
        {"NullAfterThePath",
         {"--lines", "-0", "-p", "a.txt", "-k", "key", "@"},
         0,
         std::string("@/a.txt\0", 8) + "2:key two\n" + std::string("@/a.txt\0", 8) +
             "3:three KEY key\n"},
        {"GbkFileWrittenAsUtf8",
         {"-n", "-p", "gbk.txt", "-k", "关键", "@"},
         0,
         "@/gbk.txt:2:中文关键字 KEY\n"},
        {"Big5FileWrittenAsUtf8",
         {"-n", "-p", "big5.txt", "-k", "使用者", "@"},
         0,
         "@/big5.txt:2:允許Windows 使用者登入\n"},
        {"Utf16FileWrittenAsUtf8",
         {"-n", "-p", "u16.txt", "-k", "中", "@"},
         0,
         "@/u16.txt:2:中 key\n"},
        {"Utf16WithoutMarkWrittenAsUtf8",
         {"-n", "-p", "u16le.txt", "-k", "中", "@"},
         0,
         "@/u16le.txt:2:中 key\n"},
        {"BigEndianUtf16WithoutMark",
         {"-n", "-p", "u16be.txt", "-k", "key", "@"},
         0,
         "@/u16be.txt:2:中 key\n@/u16be.txt:3:last key\n"},
        {"QuotedPath", {"-n", "-p", "q.txt", "-k", "key", "@"}, 0, "$'@/z\\n/q.txt':1:a key\n"},
        {"NoKeywordsNoLines", {"-n", "-p", "a.txt", "@"}, 0, ""},
        {"NothingListed", {"-n", "-k", "absent", "@"}, 1, ""},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            if (arg == "@")
                arg = tree.root();
        const FindOutcome outcome = RunFind(args);
        std::string expected = c.out;
        // The search starts again from the beginning each time, so every "@" in the expected text
        // is replaced.
        for (std::size_t at; (at = expected.find('@')) != std::string::npos;)
            expected.replace(at, 1, tree.root());
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, expected);
        EXPECT_EQ(outcome.err, "");
    }
}

} // namespace
