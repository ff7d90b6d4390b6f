#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary folder that tests fill with folders, files, links, FIFOs and sparse files, removed
// with everything in it when the fixture goes away.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

class TempTree {
public:
    // A new folder in the system's temporary folder, or in `base` (for example /dev/shm, where
    // trees of many thousands of entries are made and removed quickly).
    explicit TempTree(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "sorvane-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempTree() {
        // Give back every right first, so folders made unreadable by a test can be removed.
        std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
        (void)std::system(cmd.c_str());
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The folder itself, without a trailing "/".
    const std::string& root() const { return root_; }
    // root() + "/" + relative.
    std::string path(std::string_view relative) const {
        return root_ + "/" + std::string(relative);
    }

    // Makes the folder and its parents.
    std::string dir(std::string_view relative) {
        std::filesystem::create_directories(path(relative));
        return path(relative);
    }
    // Writes `content` (any bytes) to the file, making its parents.
    std::string file(std::string_view relative, std::string_view content = {}) {
        std::string p = path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + p);
        return p;
    }
    // A symbolic link at `relative` pointing to `target` (taken as written).
    std::string link(std::string_view relative, std::string_view target) {
        std::string p = path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        if (::symlink(std::string(target).c_str(), p.c_str()) != 0)
            throw std::runtime_error("cannot link " + p);
        return p;
    }
    std::string fifo(std::string_view relative) {
        std::string p = path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        if (::mkfifo(p.c_str(), 0644) != 0)
            throw std::runtime_error("cannot make FIFO " + p);
        return p;
    }
    // A file of `size` bytes that holds only holes except `data` written at `offset`.
    std::string sparse(std::string_view relative, long long size, long long offset = 0,
                       std::string_view data = {}) {
        std::string p = file(relative);
        std::fstream out(p, std::ios::binary | std::ios::in | std::ios::out);
        if (!data.empty()) {
            out.seekp(offset);
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        out.close();
        if (::truncate(p.c_str(), size) != 0)
            throw std::runtime_error("cannot size " + p);
        return p;
    }
    // A Unix socket bound at `relative` (the path must fit a socket address).
    std::string socket(std::string_view relative) {
        std::string p = path(relative);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (p.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long: " + p);
        p.copy(address.sun_path, p.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool bound =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd); // the socket file stays behind
        if (!bound)
            throw std::runtime_error("cannot make socket " + p);
        return p;
    }
    void chmod(std::string_view relative, mode_t mode) { ::chmod(path(relative).c_str(), mode); }

    // `levels` nested folders named `name` below root(), made one step at a time so the chain may
    // be far longer than PATH_MAX; a file `fileName` holding `content` at the bottom when
    // `fileName` is not empty. Returns the relative path of the deepest folder.
    std::string chain(int levels, std::string_view name, std::string_view fileName = {},
                      std::string_view content = {}) {
        const std::string step(name);
        int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string relative;
        for (int i = 0; i < levels && fd >= 0; ++i) {
            ::mkdirat(fd, step.c_str(), 0755);
            int next = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            relative += (i ? "/" : "") + step;
        }
        if (fd < 0)
            throw std::runtime_error("cannot make the chain below " + root_);
        if (!fileName.empty()) {
            int out = ::openat(fd, std::string(fileName).c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            bool ok = out >= 0 && ::write(out, content.data(), content.size()) ==
                                      static_cast<ssize_t>(content.size());
            if (out >= 0)
                ::close(out);
            if (!ok)
                throw std::runtime_error("cannot write at the bottom of the chain");
        }
        ::close(fd);
        return relative;
    }

    // Like dir() and file(), but one name at a time through openat(), so the path may be longer
    // than the kernel takes in one call (PATH_MAX).
    std::string longDir(std::string_view relative) {
        int fd = OpenSteps(relative, true);
        ::close(fd);
        return path(relative);
    }
    std::string longFile(std::string_view relative, std::string_view content = {}) {
        std::size_t slash = relative.rfind('/');
        std::string_view folder = slash == std::string_view::npos ? "" : relative.substr(0, slash);
        std::string name(relative.substr(slash + 1));
        int dirFd = OpenSteps(folder, true);
        int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::close(dirFd);
        if (fd < 0 ||
            ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            throw std::runtime_error("cannot write " + name);
        ::close(fd);
        return path(relative);
    }

private:
    // Opens root()/relative, making each missing folder when `make` is set.
    int OpenSteps(std::string_view relative, bool make) {
        int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd >= 0 && !relative.empty()) {
            std::size_t slash = relative.find('/');
            std::string name(relative.substr(0, slash));
            relative = slash == std::string_view::npos ? "" : relative.substr(slash + 1);
            if (name.empty())
                continue;
            if (make)
                ::mkdirat(fd, name.c_str(), 0755);
            int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        if (fd < 0)
            throw std::runtime_error("cannot open steps of " + root_);
        return fd;
    }

    std::string root_;
};

// A child process that opens a FIFO for writing, which waits until some reader opens the FIFO, and
// then writes its data and ends. Anything that opens the FIFO, even without blocking, lets the
// writer go on, so a test can tell whether a search opened the FIFO.
class WaitingWriter {
public:
    WaitingWriter(const std::string& fifoPath, std::string data) : path_(fifoPath) {
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(fifoPath.c_str(), O_WRONLY | O_CLOEXEC);
            bool ok = fd >= 0 &&
                      ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
            ::_exit(ok ? 0 : 1);
        }
    }
    ~WaitingWriter() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WaitingWriter(const WaitingWriter&) = delete;
    WaitingWriter& operator=(const WaitingWriter&) = delete;

    // Waits (a few seconds at most) until the writer is inside its open of the FIFO.
    bool WaitUntilWaiting() {
        for (int i = 0; i < 5000; ++i) {
            if (StillWaiting())
                return true;
            ::usleep(1000);
        }
        return false;
    }

    // True while the writer is inside its open: no reader has opened the FIFO since it began.
    bool StillWaiting() const {
        if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) != 0)
            return false;
        const std::string proc = "/proc/" + std::to_string(pid_);
        std::ifstream syscall(proc + "/syscall");
        long number = -1;
        if (syscall >> number)
            return number == SYS_openat || number == SYS_open_nr();
        std::ifstream stat(proc + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && line.compare(close, 3, ") S") == 0;
    }

    // Opens the FIFO as a later reader would and returns all the writer wrote; reaps the writer.
    // A writer that no longer waits has nothing left for a reader (and would leave it waiting).
    std::string ReadAll() {
        if (!StillWaiting())
            return "<writer no longer waiting>";
        std::string out;
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        ssize_t n;
        while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0)
            ::close(fd);
        int status = 0;
        reaped_ = ::waitpid(pid_, &status, 0) == pid_;
        if (!reaped_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            out += "<writer failed>";
        return out;
    }

private:
    // The number of open(2) where the system has one apart from openat(2).
    static long SYS_open_nr() {
#ifdef SYS_open
        return SYS_open;
#else
        return -1;
#endif
    }

    std::string path_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// True when the process can read what mode 000 forbids (root), so denial cannot be tested.
inline bool RightsCannotBeDenied() {
    return ::geteuid() == 0;
}

// Runs `work` in a forked child, which gives up root's rights (user and group 65534) first when
// `dropRights`, so denied access can be tested when the tests run as root. Returns what `work`
// returned; a child that could not drop its rights or failed returns a text beginning with
// "child failed".
inline std::string RunInChild(const std::function<std::string()>& work, bool dropRights = false) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "child failed: pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string out;
        if (dropRights &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            out = "child failed: cannot drop rights";
        } else {
            try {
                out = work();
            } catch (...) {
                out = "child failed: exception";
            }
        }
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::write(pipeFds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "child failed: " + out;
    return out;
}

inline std::string RunWithoutRights(const std::function<std::string()>& work) {
    return RunInChild(work, true);
}
