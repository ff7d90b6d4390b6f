// SPDX-License-Identifier: GPL-3.0-or-later
#include "PathOutput.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace sorvane::find {

namespace {

// Bytes from 128 up, UTF-8 sequences among them, are not control bytes here and are written as
// they are.
bool IsControl(unsigned char byte) {
    return (byte >= 1 && byte < 32) || byte == 127;
}

bool NeedsQuoting(std::string_view path) {
    // A path that already begins with $' is quoted too, so a shown line beginning with $' is
    // always a quoted one.
    if (path.starts_with("$'"))
        return true;
    for (char c : path)
        if (IsControl(static_cast<unsigned char>(c)))
            return true;
    return false;
}

// Writes all of `bytes`, again after an interruption by a signal. Returns 0 or the errno.
int WriteAll(int fd, const char* bytes, std::size_t size) {
    // A short write advances bytes and lowers size, so the loop writes the rest; EINTR is retried
    // because the stop signals are caught without SA_RESTART.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace

void AppendShownPath(std::string_view path, std::string& out) {
    if (!NeedsQuoting(path)) {
        out.append(path);
        return;
    }
    // Indexed by byte - 7: TAB (9) gives 't' and newline (10) gives 'n'.
    static constexpr char kLetters[] = "abtnvfr"; // bytes 7 to 13
    out += "$'";
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (byte >= 7 && byte <= 13) {
            out += '\\';
            out += kLetters[byte - 7];
        } else if (IsControl(byte)) {
            // Three octal digits from the top, middle and low bits: ESC (27) gives \033, since 27
            // >> 6 is 0, (27 >> 3) & 7 is 3 and 27 & 7 is 3.
            const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                  static_cast<char>('0' + ((byte >> 3) & 7)),
                                  static_cast<char>('0' + (byte & 7))};
            out.append(octal, sizeof octal);
        } else {
            out += c;
        }
    }
    out += '\'';
}

PathOutput::PathOutput(int fd, Ending ending, bool eachPath)
    : fd_(fd), ending_(ending), eachPath_(eachPath) {
    // Room for one block and more, since Written writes out only once the buffer has reached
    // kBlockSize, and the last path may take it past that.
    buffer_.reserve(kBlockSize + 4096);
}

void PathOutput::Write(std::string_view path) {
    // After a failed write every later path is dropped, so no output follows the gap.
    if (error_ != 0)
        return;
    if (ending_ == Ending::Zero) {
        buffer_.append(path);
        buffer_ += '\0';
    } else {
        AppendShownPath(path, buffer_);
        buffer_ += '\n';
    }
    Written();
}

void PathOutput::WriteLine(std::string_view path, std::uint64_t number, std::string_view text) {
    if (error_ != 0)
        return;
    if (ending_ == Ending::Zero) {
        buffer_.append(path);
        buffer_ += '\0';
    } else {
        AppendShownPath(path, buffer_);
        buffer_ += ':';
    }
    buffer_ += std::to_string(number);
    buffer_ += ':';
    buffer_.append(text);
    buffer_ += '\n';
    Written();
}

void PathOutput::Written() {
    if (eachPath_ || buffer_.size() >= kBlockSize)
        WriteOut();
}

void PathOutput::WriteOut() {
    // Whole blocks only, except when every path goes out at once: a pipe then gets full
    // blocks, as from the other tools.
    const std::size_t size = eachPath_ ? buffer_.size() : buffer_.size() / kBlockSize * kBlockSize;
    if (size == 0)
        return;
    error_ = WriteAll(fd_, buffer_.data(), size);
    // Erased even when the write failed, since error_ then stops all further output.
    buffer_.erase(0, size);
}

bool PathOutput::Flush() {
    // Writes the partial block that WriteOut keeps back; it returns false after an earlier failure
    // even when the buffer is empty.
    if (error_ == 0 && !buffer_.empty()) {
        error_ = WriteAll(fd_, buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    return error_ == 0;
}

void Messages::Unreadable(std::string_view path, int errorNumber) {
    // Set before the silent_ test, so -s hides the message but main still exits with 2.
    errorSeen_ = true;
    if (silent_)
        return;
    std::string text;
    AppendShownPath(path, text);
    text += ": ";
    text += std::strerror(errorNumber);
    Error(text);
}

void Messages::Note(std::string_view text) {
    // Unlike Unreadable and Error, this leaves errorSeen_ alone.
    if (silent_)
        return;
    std::string line = "sorvane-find: ";
    line.append(text);
    line += '\n';
    (void)WriteAll(STDERR_FILENO, line.data(), line.size());
}

void Messages::Error(std::string_view text) {
    errorSeen_ = true;
    std::string line = "sorvane-find: ";
    line.append(text);
    line += '\n';
    (void)WriteAll(STDERR_FILENO, line.data(), line.size());
}

} // namespace sorvane::find
