#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// How sorvane-find writes the paths it lists and its messages.
//
// A path ends with a newline, or with a zero byte under -0 (with --lines, see WriteLine). Without
// -0, a path holding a control character (a byte 1 to 31, or 127), or one that begins with $', is
// written in the shell's
// $'...' quoting, so a line is always one whole path and can be pasted into a shell:
//   a/b.txt        -> a/b.txt              (every other byte as it is, UTF-8 or not)
//   z<LF>/v.txt    -> $'z\n/v.txt'
//   it's<TAB>x     -> $'it\'s\tx'
//   a\b<ESC>       -> $'a\\b\033'
//   $'q'           -> $'$\'q\''
// In the quoted form \a \b \t \n \v \f \r stand for bytes 7 to 13, \\ and \' for the backslash
// and the quote, and \NNN (three octal digits) for any other control byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::find {

// Appends `path` to `out` as a line holds it (quoted or as it is, without the newline).
void AppendShownPath(std::string_view path, std::string& out);

// Writes paths to a file descriptor (standard output) through a buffer of its own, which the
// caller flushes on every way out, a stop by a signal included. A write interrupted by a signal
// is taken up again. Once a write has failed, nothing more is written and error() says why.
class PathOutput {
public:
    enum class Ending { Newline, Zero };
    // `eachPath`: every path is written at once (a terminal, --line-buffered); otherwise in blocks
    // of kBlockSize bytes, as grep and ripgrep write into a pipe or a file.
    PathOutput(int fd, Ending ending, bool eachPath);
    PathOutput(const PathOutput&) = delete;
    PathOutput& operator=(const PathOutput&) = delete;

    static constexpr std::size_t kBlockSize = 64 * 1024;

    void Write(std::string_view path);
    // One matching line of the file at `path`: "PATH:LINE:TEXT" and a newline, as grep -n writes
    // it, PATH shown as Write() shows it; under -0 "PATH", a zero byte, "LINE:TEXT" and a newline.
    // TEXT is written as it is.
    void WriteLine(std::string_view path, std::uint64_t number, std::string_view text);
    // Writes what the buffer holds. False when this or an earlier write failed.
    bool Flush();
    // The errno of the failed write, 0 when none failed.
    int error() const { return error_; }

private:
    void WriteOut();
    void Written();

    int fd_;
    Ending ending_;
    bool eachPath_;
    int error_ = 0;
    std::string buffer_;
};

// Messages on standard error, each "sorvane-find: " and one line. Folders and files that cannot
// be read are reported unless -s asked for silence; either way the exit status becomes 2.
class Messages {
public:
    explicit Messages(bool silent) : silent_(silent) {}

    // "sorvane-find: PATH: <strerror(errorNumber)>", PATH shown as a listed path is.
    void Unreadable(std::string_view path, int errorNumber);
    // "sorvane-find: TEXT", whatever -s says (bad options, a failed write).
    void Error(std::string_view text);
    // "sorvane-find: TEXT", unless -s; no error (the exit status stays).
    void Note(std::string_view text);

    bool errorSeen() const { return errorSeen_; }

private:
    bool silent_;
    bool errorSeen_ = false;
};

} // namespace sorvane::find
