// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HistoryFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using sorvane::platform::HistoryLines;

namespace {

// Copies each line out by index, so size() and operator[] are what gets tested.
std::vector<std::string> All(const HistoryLines& lines) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.emplace_back(lines[i]);
    return out;
}

// Builds the list only through push_back.
HistoryLines Make(const std::vector<std::string>& texts) {
    HistoryLines lines;
    for (const std::string& text : texts)
        lines.push_back(text);
    return lines;
}

// Each row starts from a fresh {"/a", "", "/ccc"}. For example, insertEmpty(2, 1) puts one empty
// line at index 2, giving {"/a", "", "", "/ccc"}.
TEST(HistoryLinesTest, EditsKeepEveryOtherLine) {
    struct Row {
        const char* name;
        // A plain function pointer is enough, because no edit captures anything.
        void (*edit)(HistoryLines&);
        std::vector<std::string> after;
    } rows[] = {
        {"InsertFirst", [](HistoryLines& l) { l.insertEmpty(0, 2); }, {"", "", "/a", "", "/ccc"}},
        {"InsertMiddle", [](HistoryLines& l) { l.insertEmpty(2, 1); }, {"/a", "", "", "/ccc"}},
        {"Append", [](HistoryLines& l) { l.insertEmpty(3, 1); }, {"/a", "", "/ccc", ""}},
        {"EraseFirst", [](HistoryLines& l) { l.erase(0, 1); }, {"", "/ccc"}},
        {"EraseMiddleAndLast", [](HistoryLines& l) { l.erase(1, 2); }, {"/a"}},
        {"EraseAll", [](HistoryLines& l) { l.erase(0, 3); }, {}},
        {"ReplaceEmptyByLonger",
         [](HistoryLines& l) { l.replace(1, "/bb"); },
         {"/a", "/bb", "/ccc"}},
        {"ReplaceFirstByShorter", [](HistoryLines& l) { l.replace(0, ""); }, {"", "", "/ccc"}},
        {"ReplaceLast", [](HistoryLines& l) { l.replace(2, "/\xff"); }, {"/a", "", "/\xff"}},
    };
    for (const Row& row : rows) {
        // A fresh list for every row, so one row's edit cannot affect the next.
        HistoryLines lines = Make({"/a", "", "/ccc"});
        row.edit(lines);
        EXPECT_EQ(All(lines), row.after) << row.name;
        // The list stays usable after the edit.
        lines.push_back("/z");
        // Appending after the edit checks that the list is still usable after inserting, erasing
        // or replacing.
        EXPECT_EQ(lines[lines.size() - 1], "/z") << row.name;
    }
}

} // namespace
