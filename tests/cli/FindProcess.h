#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the built sorvane-find with its standard output and error on pipes, and collects them.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

constexpr uid_t kOtherUser = 65534; // user and group that root's tests run the program as

// A copy of the built sorvane-find in a fresh folder open to every user, made once and removed
// when the tests end: the build tree may lie in a folder the other user cannot enter (a checkout
// under /root, or in a private temporary folder). Empty when the copy could not be made.
inline const std::string& FindProgramForOthers() {
    static const struct Copy {
        std::string folder;
        std::string program;
        Copy() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "sorvane-bin-XXXXXX").string();
            if (!::mkdtemp(pattern.data()))
                return;
            folder = pattern;
            std::error_code error;
            const std::string target = folder + "/sorvane-find";
            std::filesystem::copy_file(SORVANE_FIND, target, error);
            if (!error && ::chmod(folder.c_str(), 0755) == 0 && ::chmod(target.c_str(), 0755) == 0)
                program = target;
        }
        ~Copy() {
            if (!folder.empty()) {
                std::error_code error;
                std::filesystem::remove_all(folder, error);
            }
        }
    } copy;
    return copy.program;
}

// Why the other user cannot run the copy of sorvane-find on `folder`, or empty when it can: a
// forked child gives up root's rights and tries.
inline std::string WhyOthersCannotRunFindOn(const std::string& folder) {
    const std::string& program = FindProgramForOthers();
    if (program.empty())
        return "cannot copy sorvane-find into a folder open to user 65534";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(1);
        if (::access(program.c_str(), X_OK) != 0)
            ::_exit(2);
        ::_exit(::access(folder.c_str(), X_OK) == 0 ? 0 : 3);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "cannot start a child to give up root's rights";
    switch (WEXITSTATUS(status)) {
    case 0:
        return {};
    case 1:
        return "cannot give up root's rights (user 65534)";
    case 2:
        return "user 65534 cannot run " + program + " (the temporary folder is closed to it)";
    default:
        return "user 65534 cannot reach " + folder + " (the temporary folder is closed to it)";
    }
}

// The XDG_CACHE_HOME the programs started by the tests get, so that no test writes a cache into
// the home of whoever runs it: a fresh folder open to every user (as /tmp is), made once per test
// process (ctest runs each test in a process of its own) and removed when it ends.
inline const std::string& TestCacheHome() {
    static const struct Home {
        std::string folder;
        Home() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "sorvane-cache-home-XXXXXX").string();
            if (::mkdtemp(pattern.data()) && ::chmod(pattern.c_str(), 01777) == 0)
                folder = pattern;
        }
        ~Home() {
            if (!folder.empty()) {
                std::error_code error;
                std::filesystem::remove_all(folder, error);
            }
        }
    } home;
    return home.folder;
}

struct FindOutcome {
    int status = -1; // the exit status, or 128 + the signal that ended the program
    std::string out;
    std::string err;
};

class FindProcess {
public:
    struct Setup {
        std::string folder; // working folder; empty: the test's own
        // As user and group 65534 (for denied access under root), from FindProgramForOthers(); a
        // test checks WhyOthersCannotRunFindOn() first.
        bool withoutRights = false;
        bool smallPipe = false;  // standard output on a pipe of one page
        std::string cacheHome{}; // XDG_CACHE_HOME; empty: TestCacheHome()
    };

    FindProcess(const std::vector<std::string>& args, const Setup& setup) {
        int outPipe[2], errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        if (setup.smallPipe)
            (void)::fcntl(outPipe[1], F_SETPIPE_SZ, 4096);
        std::vector<char*> argv;
        std::string program = setup.withoutRights ? FindProgramForOthers() : SORVANE_FIND;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable)
            if (!std::string_view(*variable).starts_with("XDG_CACHE_HOME="))
                variables.emplace_back(*variable);
        variables.push_back("XDG_CACHE_HOME=" +
                            (setup.cacheHome.empty() ? TestCacheHome() : setup.cacheHome));
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(outPipe[1], STDOUT_FILENO);
            ::dup2(errPipe[1], STDERR_FILENO);
            const int nullIn = ::open("/dev/null", O_RDONLY);
            ::dup2(nullIn, STDIN_FILENO);
            // As from a terminal, whatever the test runner was started with.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (!setup.folder.empty() && ::chdir(setup.folder.c_str()) != 0)
                ::_exit(120);
            if (setup.withoutRights && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 ||
                                        ::setuid(kOtherUser) != 0))
                ::_exit(121);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
        if (pid_ < 0)
            throw std::runtime_error("fork");
    }
    ~FindProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    FindProcess(const FindProcess&) = delete;
    FindProcess& operator=(const FindProcess&) = delete;

    pid_t pid() const { return pid_; }
    int outFd() const { return out_; }

    // Waits up to `milliseconds` for standard output to hold something.
    bool WaitForOutput(int milliseconds) {
        pollfd p{out_, POLLIN, 0};
        return ::poll(&p, 1, milliseconds) == 1;
    }

    // One read of what standard output holds now (at most 1 MiB); empty at its end.
    std::string ReadOnce() {
        std::string buffer(1 << 20, '\0');
        ssize_t n;
        do
            n = ::read(out_, buffer.data(), buffer.size());
        while (n < 0 && errno == EINTR);
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }

    // Reads both outputs to their ends and waits for the program.
    FindOutcome Finish(std::string outSoFar = {}) {
        FindOutcome outcome;
        outcome.out = std::move(outSoFar);
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        std::string* targets[2] = {&outcome.out, &outcome.err};
        int open = 2;
        char buffer[65536];
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    targets[i]->append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return outcome;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

inline FindOutcome RunFind(const std::vector<std::string>& args,
                           const FindProcess::Setup& setup = {}) {
    FindProcess process(args, setup);
    return process.Finish();
}
