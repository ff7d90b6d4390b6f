#pragma once
// The folder history file `path.ini`: where it lives, and reading and writing its lines. The file
// holds one folder per line, UTF-8 bytes as typed, each line ended by CR LF, oldest first.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform {

// Files larger than this are not history files; reading them gives nothing.
inline constexpr std::size_t kHistoryFileLimit = 16u * 1024 * 1024;

// Where the history file of a program in `exeDir` lives:
//   exeDir/path.ini                         when that file exists, or when exeDir is writable;
//   $XDG_CONFIG_HOME/sorvane/path.ini       otherwise, when `xdgConfigHome` is an absolute path;
//   $HOME/.config/sorvane/path.ini          otherwise, when `home` is not empty.
// With neither of the last two, or with an empty `exeDir`, the best of what remains is returned.
// `xdgConfigHome` and `home` may be null.
std::string HistoryFilePath(const std::string& exeDir, const char* xdgConfigHome, const char* home);

// HistoryFilePath for the running executable's folder and this process's environment. This is
// what the main window uses.
std::string DefaultHistoryFilePath();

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
// old one and renamed over it, so the old file stays whole when anything fails. Returns false on
// failure.
bool WriteHistoryLines(const std::string& path, const std::vector<std::string>& lines);

} // namespace sorvane::platform
