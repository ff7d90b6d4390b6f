// SPDX-License-Identifier: GPL-3.0-or-later
// How a path is shown on a line of sorvane-find's output: as it is, or in the shell's $'...'
// quoting when a newline or another control byte could make it read as something else.

#include "PathOutput.h"

#include <gtest/gtest.h>
#include <string>

using sorvane::find::AppendShownPath;

namespace {

struct Row {
    const char* name;
    std::string path;
    std::string shown;
};

TEST(ShownPathTest, QuotedOnlyWhenALineCouldMisleadAndThenExactly) {
    const Row rows[] = {
        {"Plain", "/a/b.txt", "/a/b.txt"},
        {"BlanksAndQuotesKept", "/a b/it's \\x", "/a b/it's \\x"},
        {"NotUtf8AsItIs", "/a/bad\xff\xfe.txt", "/a/bad\xff\xfe.txt"},
        {"Utf8AsItIs", "/资料/合同.txt", "/资料/合同.txt"},
        {"Newline", "/tmp/z\n/victim.txt", "$'/tmp/z\\n/victim.txt'"},
        {"LettersForSevenToThirteen", std::string("\a\b\t\n\v\f\r"), "$'\\a\\b\\t\\n\\v\\f\\r'"},
        {"OctalForOtherControls", std::string("a\x01\x1b\x7f", 4), "$'a\\001\\033\\177'"},
        {"QuoteAndBackslashEscapedOnceQuoted", "it's\\\tx", "$'it\\'s\\\\\\tx'"},
        {"NotUtf8KeptInsideQuotes", "\xff\n", "$'\xff\\n'"},
        {"BeginningLikeAQuotedPathIsQuoted", "$'q'", "$'$\\'q\\''"},
        {"DollarElsewhereAsItIs", "a$'q'", "a$'q'"},
    };
    for (const Row& row : rows) {
        std::string shown = "before|";
        AppendShownPath(row.path, shown);
        EXPECT_EQ(shown, "before|" + row.shown) << row.name;
    }
}

} // namespace
