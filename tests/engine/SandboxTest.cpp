// SPDX-License-Identifier: GPL-3.0-or-later
// The rights sorvane-extract gives up before its first document (extract/Sandbox.h), tried in a
// child of the test that gives them up as the extractor does: every call it must not make fails
// with EPERM, while the descriptors it was handed, its memory and its threads still work.

#include "extract/Sandbox.h"

#include "TempTree.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The errno a call failed with, or 0 when it worked.
int ErrnoOf(long result) {
    return result < 0 ? errno : 0;
}

struct Attempt {
    const char* name;
    int expected; // 0: it works
};

// What the child tries once it has given up its rights, in the order of kAttempts. `given` is a
// pipe the test wrote a byte into; `spare` a pipe to write into; `absent` a file that must not be
// made.
int Try(std::size_t index, int given, int spare, const char* absent) {
    switch (index) {
    case 0: // open a folder
        return ErrnoOf(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    case 1: // open a file by a path relative to a folder
        return ErrnoOf(::openat(AT_FDCWD, "/proc/self/status", O_RDONLY | O_CLOEXEC));
    case 2: // create a file
        return ErrnoOf(::creat(absent, 0600));
    case 3: // a socket of the network
        return ErrnoOf(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    case 4: // a local socket
        return ErrnoOf(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    case 5: { // a new process
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        return ErrnoOf(pid);
    }
    case 6: { // run a program
        char* const argv[] = {const_cast<char*>("true"), nullptr};
        char* const envp[] = {nullptr};
        return ErrnoOf(::execve("/bin/true", argv, envp));
    }
    case 7: // signal the search
        return ErrnoOf(::kill(::getppid(), 0));
    case 8: { // read a given descriptor
        char byte = 0;
        return ::read(given, &byte, 1) == 1 && byte == 'x' ? 0 : -1;
    }
    case 9: // write a given descriptor
        return ErrnoOf(::write(spare, "y", 1));
    case 10: // start a thread
        try {
            int value = 0;
            std::thread([&value] { value = 1; }).join();
            return value == 1 ? 0 : -1;
        } catch (const std::system_error& error) {
            return error.code().value();
        }
    case 11: { // ask for memory
        std::vector<char> memory(std::size_t{64} << 20, 'm');
        return memory.back() == 'm' ? 0 : -1;
    }
    }
    return -1;
}

constexpr std::array<Attempt, 12> kAttempts = {{
    {"open a folder", EPERM},
    {"openat a file", EPERM},
    {"create a file", EPERM},
    {"network socket", EPERM},
    {"local socket", EPERM},
    {"fork", EPERM},
    {"execve", EPERM},
    {"kill", EPERM},
    {"read a given descriptor", 0},
    {"write a given descriptor", 0},
    {"start a thread", 0},
    {"64 MiB of memory", 0},
}};

// A child gives up its rights and reports on `out`: first whether DropRights() said the filter is
// in place, then the errno of each attempt.
[[noreturn]] void Child(int out, int given, int spare, const char* absent) {
    int report = sorvane::extract::DropRights() ? 1 : 0;
    if (::write(out, &report, sizeof report) != sizeof report)
        ::_exit(3);
    for (std::size_t i = 0; i < kAttempts.size(); ++i) {
        report = Try(i, given, spare, absent);
        if (::write(out, &report, sizeof report) != sizeof report)
            ::_exit(3);
    }
    ::_exit(0);
}

bool ReadInt(int fd, int& value) {
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&value);
    while (got < sizeof value) {
        const ssize_t n = ::read(fd, bytes + got, sizeof value - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

TEST(SandboxTest, FilesProcessesProgramsAndSocketsAreRefusedGivenDescriptorsStillWork) {
#if !SORVANE_HAVE_SECCOMP
    GTEST_SKIP() << "built without libseccomp: the extractor keeps its rights";
#endif
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 && errno == EINVAL)
        GTEST_SKIP() << "the kernel has no seccomp";
    TempTree tree;
    const std::string absent = tree.path("never-made");
    int results[2], given[2], spare[2];
    ASSERT_EQ(::pipe2(results, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(given, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(spare, O_CLOEXEC), 0);
    ASSERT_EQ(::write(given[1], "x", 1), 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        Child(results[1], given[0], spare[1], absent.c_str());
    ::close(results[1]);

    int inPlace = 0;
    ASSERT_TRUE(ReadInt(results[0], inPlace)) << "the child said nothing";
    EXPECT_EQ(inPlace, 1) << "DropRights() put no filter in place";
    for (const Attempt& attempt : kAttempts) {
        int error = -2;
        ASSERT_TRUE(ReadInt(results[0], error)) << attempt.name << ": the child ended before it";
        EXPECT_EQ(error, attempt.expected) << attempt.name << ": " << std::strerror(error);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    char byte = 0;
    EXPECT_EQ(::read(spare[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    EXPECT_NE(::access(absent.c_str(), F_OK), 0);
    for (int fd : {results[0], given[0], given[1], spare[0], spare[1]})
        ::close(fd);
}
