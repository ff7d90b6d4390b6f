// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HistoryFile.h"

#include "platform/PathOpen.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::platform {
namespace {

constexpr const char* kFileName = "path.ini";

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Writes all of `data`, going on after short writes and interrupts.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole content of a regular file of at most kHistoryFileLimit bytes, or false.
bool ReadSmallRegularFile(const std::string& path, std::string& content) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    int fd = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    // The type is checked on the opened descriptor: the name may have been swapped meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > kHistoryFileLimit) {
        ::close(fd);
        return false;
    }
    // One byte past the limit tells a file that grew since fstat.
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    bool ok = true;
    while (true) {
        if (used == content.size()) {
            if (used > kHistoryFileLimit) {
                ok = false;
                break;
            }
            content.resize(std::min(used * 2, kHistoryFileLimit + 1));
        }
        ssize_t n = ::read(fd, content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok || used > kHistoryFileLimit)
        return false;
    content.resize(used);
    return true;
}

// The file to replace for `path`: `path` itself, or, when it is a symbolic link, the path it
// leads to after every link (relative or absolute). Links are followed only when this user owns
// them, and only to a regular file or to nothing yet: a link planted by someone else, or one to a
// device or FIFO, must not make the history overwrite what it points at. False when the history
// is not to be written there, also for a loop of links.
bool FinalTarget(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0)
            return hops == 0 || errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return hops == 0 || S_ISREG(st.st_mode);
        if (st.st_uid != ::geteuid())
            return false;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
            return false;
        link.resize(static_cast<std::size_t>(n));
        if (link[0] == '/') {
            target = link;
        } else {
            const std::size_t slash = target.find_last_of('/');
            target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
        }
    }
    return false;
}

// The line without its CR bytes (the LF that ended it is not part of `line`).
std::string WithoutCarriageReturns(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line)
        if (c != '\r')
            out.push_back(c);
    return out;
}

} // namespace

bool IsInstalledFolder(const std::string& exeDir) {
    for (std::string_view system : {"/usr", "/opt"}) {
        if (exeDir.compare(0, system.size(), system) == 0 &&
            (exeDir.size() == system.size() || exeDir[system.size()] == '/'))
            return true;
    }
    // The effective rights decide, as they do for the write itself.
    return ::faccessat(AT_FDCWD, exeDir.c_str(), W_OK, AT_EACCESS) != 0;
}

HistoryPlace HistoryPlaceFor(const std::string& exeDir, const char* xdgConfigHome,
                             const char* home) {
    HistoryPlace place;
    if (!exeDir.empty()) {
        if (!IsInstalledFolder(exeDir)) {
            place.file = JoinPath(exeDir, kFileName);
            return place;
        }
        place.oldFile = JoinPath(exeDir, kFileName);
    }
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        place.file = JoinPath(JoinPath(xdgConfigHome, "sorvane"), kFileName);
    else if (home && home[0] != '\0')
        place.file = JoinPath(JoinPath(JoinPath(home, ".config"), "sorvane"), kFileName);
    return place;
}

std::string ExecutableFolder() {
    std::string target(256, '\0');
    while (true) {
        ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    std::size_t slash = target.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : target.substr(0, slash);
}

HistoryPlace DefaultHistoryPlace(const std::string& exeDir) {
    const char* home = std::getenv("HOME");
    std::string homeFromAccount;
    if (!home || home[0] == '\0') {
        if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
            homeFromAccount = pw->pw_dir;
            home = homeFromAccount.c_str();
        }
    }
    return HistoryPlaceFor(exeDir, std::getenv("XDG_CONFIG_HOME"), home);
}

void HistoryLines::insertEmpty(std::size_t i, std::size_t count) {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(i), count, start);
}

void HistoryLines::erase(std::size_t i, std::size_t count) {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    const std::size_t end = ends_[i + count - 1];
    bytes_.erase(start, end - start);
    ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(i),
                ends_.begin() + static_cast<std::ptrdiff_t>(i + count));
    for (std::size_t k = i; k < ends_.size(); ++k)
        ends_[k] -= end - start;
}

void HistoryLines::replace(std::size_t i, std::string_view line) {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    const std::size_t oldSize = ends_[i] - start;
    bytes_.replace(start, oldSize, line);
    for (std::size_t k = i; k < ends_.size(); ++k)
        ends_[k] = ends_[k] - oldSize + line.size();
}

HistoryLines ReadHistoryFile(const std::string& path) {
    std::string content;
    if (!ReadSmallRegularFile(path, content))
        return {};
    return SplitHistoryLines(content);
}

HistoryLines ReadHistoryFile(const HistoryPlace& place) {
    struct stat st {};
    // Only a missing file hands over to the old one; a file that exists but cannot be read is
    // this user's history all the same.
    if (!place.oldFile.empty() && ::lstat(place.file.c_str(), &st) != 0 && errno == ENOENT)
        return ReadHistoryFile(place.oldFile);
    return ReadHistoryFile(place.file);
}

HistoryLines SplitHistoryLines(std::string_view content) {
    HistoryLines lines;
    lines.reserve(static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1,
                  content.size());
    std::string_view rest = content;
    while (!rest.empty()) {
        std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (line.find('\r') == std::string_view::npos)
            lines.push_back(line);
        else
            lines.push_back(WithoutCarriageReturns(line));
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    }
    return lines;
}

std::vector<std::string> ReadHistoryLines(const std::string& path) {
    const HistoryLines compact = ReadHistoryFile(path);
    std::vector<std::string> lines;
    lines.reserve(compact.size());
    for (std::size_t i = 0; i < compact.size(); ++i)
        lines.emplace_back(compact[i]);
    return lines;
}

bool WriteHistoryLines(const std::string& linkOrFile, const std::vector<std::string>& lines) {
    namespace fs = std::filesystem;
    std::string path;
    if (!FinalTarget(linkOrFile, path))
        return false;
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec); // failure shows when the temporary cannot be made

    std::string content;
    for (const std::string& line : lines) {
        // A line break inside an entry would split it into two folders on the next read.
        if (line.empty() || line.find_first_of("\r\n") != std::string::npos)
            continue;
        content += line;
        content += "\r\n";
    }

    // The new file takes the old one's rights, or the usual ones for a new file.
    mode_t mode = 0644;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;

    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself survive a crash.
    int dirFd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace sorvane::platform
