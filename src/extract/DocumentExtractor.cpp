// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/DocumentExtractor.h"

#include "FileVersion.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvane::extract {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait for the extractor lasts before the caller's stop flag is tested again.
constexpr auto kWaitStep = std::chrono::milliseconds(50);
// No frame the extractor sends is larger; a larger one means it went astray.
constexpr std::uint32_t kMostFrame = 1u << 20;
// Each recv asks for up to this many bytes and appends them to buffer_, behind any part of a frame
// already held from an earlier read.
constexpr std::size_t kReceivePiece = 64 * 1024;

// Reads four bytes as a little-endian number by shifting in from the last byte down to the first.
// For example, bytes 01 02 00 00 give 0x0201, which is 513.
std::uint32_t Little32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Sends the request byte `kind` with `fd` attached. 0, or the errno.
int SendRequest(int socket, char kind, int fd) {
    // The single data byte carries the kind. The descriptor travels as SCM_RIGHTS ancillary data,
    // so the extractor gets a descriptor of its own for the same open file, and the caller's
    // descriptor stays open.
    iovec data{&kind, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    for (;;) {
        // Success means the one byte went out. EINTR retries, and any other errno is returned.
        // MSG_NOSIGNAL turns a peer that is gone into EPIPE instead of a SIGPIPE that would end
        // the search.
        if (::sendmsg(socket, &message, MSG_NOSIGNAL) == 1)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// readlink does not add a terminator. A result that fills the whole buffer may be cut short, so it
// is refused.
std::string FindExtractor() {
    if (const char* chosen = std::getenv("SORVANE_EXTRACT"); chosen && *chosen)
        return chosen;
    std::string self(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= self.size())
        return {};
    self.resize(static_cast<std::size_t>(length));
    // Keeps the directory with its trailing slash, so /usr/bin/sorvane gives
    // /usr/bin/sorvane-extract.
    const std::string beside = self.substr(0, self.rfind('/') + 1) + "sorvane-extract";
    if (::access(beside.c_str(), X_OK) == 0)
        return beside;
#ifdef SORVANE_BUILD_TREE
    const std::string tree = SORVANE_BUILD_TREE "/";
    // The build tree's extractor is used only when the running program's own path starts with that
    // tree's directory.
    if (self.compare(0, tree.size(), tree) == 0 && ::access(SORVANE_BUILT_EXTRACTOR, X_OK) == 0)
        return SORVANE_BUILT_EXTRACTOR;
#endif
    return {};
}

} // namespace

const std::string& ExtractorPath() {
    // Looked up once, on the first call; later changes to the environment or to the files are not
    // seen. The function-local static makes the first call's initialisation happen once even
    // across threads.
    static const std::string path = FindExtractor();
    return path;
}

const std::string& ExtractorVersion() {
    // The version text is the file version, then the extractor's size, then its modification time
    // in seconds and nanoseconds, joined by ':' and '.'. So replacing the binary changes the text
    // even when the version stays the same.
    static const std::string version = [] {
        struct stat st {};
        if (ExtractorPath().empty() || ::stat(ExtractorPath().c_str(), &st) != 0)
            return std::string();
        return std::string(kFileVersionText) + ":" + std::to_string(st.st_size) + ":" +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }();
    return version;
}

DocumentExtractor::DocumentExtractor(DocumentLimits limits) : limits_(limits) {}

DocumentExtractor::~DocumentExtractor() {
    End();
}

bool DocumentExtractor::Start() {
    const std::string& path = ExtractorPath();
    if (path.empty()) {
        error_ = ENOENT;
        return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error_ = errno;
        return false;
    }
    // Everything the child needs is made before fork, because the child may only make
    // async-signal-safe calls. If /dev/null cannot be opened, the child keeps the inherited stdout
    // and stderr.
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const rlimit memory{limits_.memory, limits_.memory};
    const rlimit noCore{0, 0};
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    // The extractor starts with an empty environment.
    char* const environment[] = {nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: other threads may hold locks.
        // A group of its own: the terminal's Ctrl+C is the search's to handle, not the extractor's.
        ::setpgid(0, 0);
        // dup2 clears close-on-exec on the new descriptor, so the child's end of the socket
        // survives execve as standard input. pair[0], pair[1] and /dev/null are all opened with
        // CLOEXEC, so they close at exec.
        if (::dup2(pair[1], STDIN_FILENO) < 0 ||
            (nothing >= 0 &&
             (::dup2(nothing, STDOUT_FILENO) < 0 || ::dup2(nothing, STDERR_FILENO) < 0)))
            ::_exit(127);
        // A memory limit of 0 leaves RLIMIT_AS unset.
        if (limits_.memory > 0)
            ::setrlimit(RLIMIT_AS, &memory);
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execve(path.c_str(), arguments, environment);
        ::_exit(127);
    }
    // errno is saved before the close calls below can change it. It only matters when fork
    // returned -1.
    const int forkError = errno;
    if (nothing >= 0)
        ::close(nothing);
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        error_ = forkError;
        return false;
    }
    pid_ = pid;
    socket_ = pair[0];
    buffer_.clear();
    return true;
}

// Kills and then reaps the process so that no zombie is left. All fields are reset afterwards, so
// a second call does nothing.
void DocumentExtractor::End() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (socket_ >= 0)
        ::close(socket_);
    pid_ = -1;
    socket_ = -1;
    buffer_.clear();
}

ExtractOutcome DocumentExtractor::Fail(int error) {
    error_ = error;
    return ExtractOutcome::Unreadable;
}

ExtractOutcome DocumentExtractor::Extract(int fd, DocumentKind kind, DocumentTextSink& sink) {
    error_ = 0;
    // A process that ended between two documents is found out by the request: one new try.
    int sent = EPIPE;
    // This makes at most two tries. For example, if the process died after the last document,
    // sendmsg gives EPIPE, End() reaps it, and the second try calls Start() for a fresh process.
    for (int attempt = 0; attempt < 2 && sent != 0; ++attempt) {
        if (pid_ < 0 && !Start())
            return Fail(error_);
        sent = SendRequest(socket_, static_cast<char>(kind), fd);
        if (sent != 0)
            End();
    }
    if (sent != 0)
        return Fail(sent);

    // One deadline covers the whole document, however many reads it takes.
    const Clock::time_point deadline = Clock::now() + limits_.time;
    std::uint64_t textBytes = 0;
    bool wanted = true; // the sink still takes text
    // Past a limit once the sink has what it needs, the document is settled all the same.
    auto limitPassed = [&](int error) {
        // The process may still be in the middle of the document. Ending it keeps its later frames
        // out of the next document's stream.
        End();
        return wanted ? Fail(error) : ExtractOutcome::SinkDone;
    };
    // Sends a cancel byte but goes on reading until the End frame, so the frames stay in step for
    // the next document. The send's result is not checked.
    auto noMore = [&] {
        wanted = false;
        const char cancel = kCancel;
        ::send(socket_, &cancel, 1, MSG_NOSIGNAL);
    };
    for (;;) {
        // Whole frames first, then more bytes.
        while (buffer_.size() >= kFrameHeaderSize) {
            const auto type = static_cast<FrameType>(buffer_[0]);
            const std::uint32_t length = Little32(buffer_.data() + 1);
            // The length is checked before waiting for the payload, so a stray length cannot make
            // buffer_ grow toward 4 GiB.
            if (length > kMostFrame)
                return limitPassed(EIO);
            if (buffer_.size() < kFrameHeaderSize + length)
                break;
            const std::string_view payload(buffer_.data() + kFrameHeaderSize, length);
            if (type == FrameType::End) {
                // An End payload must be exactly one byte. Any other length counts as Broken,
                // which becomes EBADMSG.
                const auto status =
                    length == 1 ? static_cast<EndStatus>(payload[0]) : EndStatus::Broken;
                buffer_.erase(0, kFrameHeaderSize + length);
                if (status == EndStatus::OutOfMemory)
                    End(); // its heap may stay large: the next document gets a fresh process
                // Once the sink has turned text down, every end status counts as SinkDone.
                if (!wanted)
                    return ExtractOutcome::SinkDone;
                switch (status) {
                case EndStatus::Read:
                    return ExtractOutcome::Read;
                case EndStatus::Locked:
                    return Fail(EACCES);
                case EndStatus::OutOfMemory:
                    return Fail(ENOMEM);
                case EndStatus::Cancelled:
                    return ExtractOutcome::SinkDone;
                default:
                    return Fail(EBADMSG);
                }
            }
            if (type == FrameType::Text) {
                // Text is still counted after the sink declines, so the text limit also bounds
                // whatever the process sends before it sees the cancel.
                textBytes += length;
                if (textBytes > limits_.text)
                    return limitPassed(EFBIG);
                if (wanted && !sink.text(payload))
                    noMore();
            } else if (type == FrameType::Page && length == 4) {
                if (wanted && !sink.page(Little32(payload.data())))
                    noMore();
            }
            buffer_.erase(0, kFrameHeaderSize + length);
        }
        // This is tested after each batch of frames. Because poll waits at most kWaitStep, a stop
        // is seen within about 50 ms.
        if (sink.stopRequested()) {
            End();
            return ExtractOutcome::Stopped;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // left rounds down to whole milliseconds, so the last fraction of a millisecond counts as
        // past the deadline.
        if (left.count() <= 0)
            return limitPassed(ETIME);
        pollfd p{socket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kWaitStep).count()));
        if (ready < 0 && errno != EINTR)
            return limitPassed(errno);
        // A timeout or EINTR goes back to test the stop flag and the deadline.
        if (ready <= 0)
            continue;
        const std::size_t held = buffer_.size();
        // The buffer grows before recv and then shrinks to the bytes actually received. After a
        // failed recv it keeps exactly what it held.
        buffer_.resize(held + kReceivePiece);
        const ssize_t got = ::recv(socket_, buffer_.data() + held, kReceivePiece, 0);
        buffer_.resize(held + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return limitPassed(EIO); // it ended without its word: a crash, or killed
    }
}

} // namespace sorvane::extract
