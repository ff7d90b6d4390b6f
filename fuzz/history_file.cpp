// SPDX-License-Identifier: GPL-3.0-or-later
// The history file's lines against the rule written plainly: cut at each LF, CR bytes dropped, a
// last line without LF kept. Edits of the compact line list agree with a list of strings, and a
// file written with the lines reads back as them.

#include "FuzzSupport.h"
#include "platform/HistoryFile.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sorvane::platform;

namespace {

// Cuts at each LF and drops CR anywhere in a line, not only before LF: "a\r\nb" gives "a" and "b",
// while "a\n" gives only "a". Empty content gives no lines.
std::vector<std::string> ReferenceLines(std::string_view content) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : content) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    // The unfinished last line counts only when bytes follow the final LF; otherwise the loop has
    // already pushed every line.
    if (!content.empty() && content.back() != '\n')
        lines.push_back(line);
    return lines;
}

// Copies each line of the compact list into a string so that whole lists compare with ==; it uses
// only size() and operator[] of HistoryLines.
std::vector<std::string> All(const HistoryLines& lines) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.emplace_back(lines[i]);
    return out;
}

// One path per process, named after its pid so parallel fuzzing processes do not share a file; the
// atexit handler registered on first use removes it, and /dev/shm is preferred when writable.
const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string p = std::string(dir) + "/sorvane-fuzz-history-" + std::to_string(::getpid());
        std::atexit([] { ::unlink(ScratchPath().c_str()); });
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Only one input in eight goes through the file; the others test splitting and edits alone.
    const bool throughFile = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    const int edits = input.ConsumeIntegralInRange<int>(0, 6);
    const std::string content = input.ConsumeRandomLengthString(4000);

    HistoryLines lines = SplitHistoryLines(content);
    std::vector<std::string> expected = ReferenceLines(content);
    Check(All(lines) == expected, "lines differ from the rule");

    if (throughFile) {
        // Written lines hold no CR and no LF; empty ones are left out.
        std::vector<std::string> kept;
        for (const std::string& line : expected)
            if (!line.empty())
                kept.push_back(line);
        // The full list is written, empty lines included, and the check expects ReadHistoryLines
        // to return only the non-empty ones.
        Check(WriteHistoryLines(ScratchPath(), expected), "history not written");
        Check(ReadHistoryLines(ScratchPath()) == kept, "written history reads back otherwise");
    }

    // Edits stop early once no input bytes remain.
    for (int i = 0; i < edits && input.remaining_bytes() > 0; ++i) {
        const int kind = input.ConsumeIntegralInRange<int>(0, 2);
        // `at` may equal the size: an insertion there appends, while erase and replace need at <
        // size and are skipped otherwise.
        const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, expected.size());
        if (kind == 0) {
            const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(1, 3);
            lines.insertEmpty(at, count);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), count, "");
        } else if (at < expected.size()) {
            // count runs from 1 to the lines left after `at`, so the erased range never passes the
            // end: with 5 lines and at 3, count is 1 or 2.
            const std::size_t count =
                input.ConsumeIntegralInRange<std::size_t>(1, expected.size() - at);
            if (kind == 1) {
                lines.erase(at, count);
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at),
                               expected.begin() + static_cast<std::ptrdiff_t>(at + count));
            } else {
                // The new line may hold any bytes, CR and LF included, and the compact list must
                // return it exactly as given.
                const std::string line = input.ConsumeRandomLengthString(20);
                lines.replace(at, line);
                expected[at] = line;
            }
        }
        // Checked after every edit, so the run aborts at the first edit whose result diverges.
        Check(All(lines) == expected, "edited lines differ");
    }
    return 0;
}
