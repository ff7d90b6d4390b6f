#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The folder history file `path.ini`: where it lives, and reading and writing its lines. The file
// holds one folder per line, UTF-8 bytes as typed, each line ended by CR LF, oldest first.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform {

// Files larger than this are not history files; reading them gives nothing.
inline constexpr std::size_t kHistoryFileLimit = 16u * 1024 * 1024;

// An installed program: its executable lies under /usr or /opt, or in a folder this user cannot
// write. Root can write anywhere, so the places count whatever the rights.
bool IsInstalledFolder(const std::string& exeDir);

// Where the history of a program in `exeDir` is kept.
struct HistoryPlace {
    std::string file;    // read at start and written at close; empty when there is no such place
    std::string oldFile; // read instead while `file` does not exist yet; empty when there is none
};

// The history place of a program in `exeDir`:
//   a program in a folder of its own (not installed):   exeDir/path.ini;
//   an installed program, or no `exeDir`:               $XDG_CONFIG_HOME/sorvane/path.ini when
//     `xdgConfigHome` is an absolute path, else $HOME/.config/sorvane/path.ini when `home` is not
//     empty, else nowhere; an installed program reads exeDir/path.ini while that file is missing,
//     so what was searched before stays, and never writes into its own folder.
// `xdgConfigHome` and `home` may be null.
HistoryPlace HistoryPlaceFor(const std::string& exeDir, const char* xdgConfigHome,
                             const char* home);

// HistoryPlaceFor `exeDir` with this process's environment (HOME from the user account when the
// environment lacks it).
HistoryPlace DefaultHistoryPlace(const std::string& exeDir);

// The folder of the running executable (from /proc/self/exe), or "" when it cannot be told.
std::string ExecutableFolder();

// Lines held compactly: their bytes one after another and where each ends, so a history of
// millions of short lines costs a few bytes a line, not an object a line.
class HistoryLines {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(start, ends_[i] - start);
    }
    void push_back(std::string_view line) {
        bytes_.append(line);
        ends_.push_back(bytes_.size());
    }
    void reserve(std::size_t lines, std::size_t bytes) {
        ends_.reserve(lines);
        bytes_.reserve(bytes);
    }
    // `count` empty lines before line `i` (i == size() appends).
    void insertEmpty(std::size_t i, std::size_t count);
    // Lines [i, i + count) removed.
    void erase(std::size_t i, std::size_t count);
    // Line `i` becomes `line`.
    void replace(std::size_t i, std::string_view line);

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

// The lines of the history file at `path` as ReadHistoryLines gives them, held compactly.
HistoryLines ReadHistoryFile(const std::string& path);

// The lines of place.file, or of place.oldFile when place.file does not exist.
HistoryLines ReadHistoryFile(const HistoryPlace& place);

// The lines of a history file's `content`: cut at each LF, CR bytes removed, a last line without
// LF included.
HistoryLines SplitHistoryLines(std::string_view content);

// The lines of the history file at `path`, each without its CR and LF bytes; a line ends at LF, so
// lines separated by CR alone run together. Lines are whole whatever their length and keep every
// other byte as it is. A last line without LF counts; an empty file gives nothing.
// Gives nothing, at once, when the file is missing or unreadable, is not a regular file (FIFO,
// folder, device) or is larger than kHistoryFileLimit.
std::vector<std::string> ReadHistoryLines(const std::string& path);

// Replaces the file at `path` with `lines`: each entry that is not empty and holds no CR or LF,
// followed by CR LF. The parent folder is made when missing. The new file is written beside the
// old one and renamed over it, so the old file stays whole when anything fails. A `path` that is
// a symbolic link (dotfile managers make these) stays one: its final target is replaced the same
// way, beside the target, when this user owns the links and the target is a regular file or
// missing; otherwise nothing is written. Returns false on failure, also for a loop of links.
bool WriteHistoryLines(const std::string& path, const std::vector<std::string>& lines);

} // namespace sorvane::platform
