// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderListing.h"

#include "platform/PathOpen.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::platform {
namespace {

// O_DIRECTORY makes the open fail on anything but a folder; O_CLOEXEC keeps the descriptor out of
// started programs.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// FIFOs, sockets and devices become Other. DT_UNKNOWN stays Unknown for Resolve to settle with a
// stat.
EntryType TypeOf(unsigned char dirType) {
    switch (dirType) {
    case DT_DIR:
        return EntryType::Folder;
    case DT_REG:
        return EntryType::File;
    case DT_LNK:
        return EntryType::Link;
    case DT_UNKNOWN:
        return EntryType::Unknown;
    default:
        return EntryType::Other;
    }
}

// Only "." and ".." match; "..a" or ".x" do not.
bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// What the entry leads to, as `st` of it says.
void FromStat(FolderEntry& entry, const struct stat& st) {
    // Size is recorded only for non-folders; a folder's sizeKnown is left as it was.
    entry.hasTarget = true;
    entry.target = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    entry.isFolder = S_ISDIR(st.st_mode);
    if (!entry.isFolder) {
        entry.sizeKnown = true;
        entry.size = static_cast<std::int64_t>(st.st_size);
    }
}

} // namespace

// False only when the open fails; a read error part way still returns true, with error_ set and
// the entries read so far kept.
bool FolderListing::Read(const std::string& path) {
    if (!Open(path))
        return false;
    ReadEntries();
    return true;
}

bool FolderListing::ReadAt(int folderFd, const char* name) {
    if (!OpenAt(folderFd, name))
        return false;
    ReadEntries();
    return true;
}

bool FolderListing::Open(const std::string& path) {
    // Closes the previous descriptor first so re-reading does not leak it.
    Close();
    return Opened(OpenPath(path, kFolderFlags));
}

bool FolderListing::OpenAt(int folderFd, const char* name) {
    Close();
    return Opened(::openat(folderFd, name, kFolderFlags));
}

// Clears the old names, entries, id and stamp before anything else, so a failed open leaves an
// empty listing with error_ holding the open's errno. A failed fstat keeps default id and stamp
// but the listing still opens.
bool FolderListing::Opened(int fd) {
    error_ = fd < 0 ? errno : 0;
    names_.clear();
    entries_.clear();
    id_ = {};
    stamp_ = {};
    if (fd < 0)
        return false;
    fd_ = fd;
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        id_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        stamp_ = StampOf(st);
    }
    return true;
}

void FolderListing::ReadEntries() {
    if (fd_ < 0)
        return;
    // Records are read straight from the kernel: no allocation per entry, names packed in one
    // buffer. A read error part way keeps the entries read so far.
    alignas(alignof(struct dirent64)) char buffer[32 * 1024];
    for (;;) {
        ssize_t got = ::getdents64(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error_ = errno;
        if (got <= 0)
            break;
        // Records are packed back to back; d_reclen steps to the next one.
        for (ssize_t pos = 0; pos < got;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(buffer + pos);
            pos += record->d_reclen;
            const char* name = record->d_name;
            if (IsDotOrDotDot(name))
                continue;
            // strnlen is bounded by the record's own bytes, so a name cannot be read past its
            // record.
            const std::size_t nameRoom = record->d_reclen - offsetof(struct dirent64, d_name);
            FolderEntry entry;
            // Entries hold an offset into names_, not a pointer, so names_ may reallocate as it
            // grows; each name is followed by a NUL.
            entry.nameStart = names_.size();
            entry.nameSize = static_cast<std::uint32_t>(::strnlen(name, nameRoom));
            entry.type = TypeOf(record->d_type);
            entry.isFolder = entry.type == EntryType::Folder;
            names_.append(name, entry.nameSize);
            names_.push_back('\0');
            entries_.push_back(entry);
        }
    }
    // Followed only where the type alone cannot say whether the entry leads to a folder.
    for (FolderEntry& entry : entries_)
        if (entry.type == EntryType::Link || entry.type == EntryType::Unknown)
            Resolve(entry);
}

void FolderListing::Resolve(FolderEntry& entry) {
    struct stat st {};
    // Unknown entries are first checked without following links, so a link to a folder is seen as
    // a link.
    if (entry.type == EntryType::Unknown) {
        // The directory does not say what the entry is: a link must not pass for a real folder.
        if (::fstatat(fd_, cName(entry), &st, AT_SYMLINK_NOFOLLOW) == 0)
            entry.type = S_ISDIR(st.st_mode)   ? EntryType::Folder
                         : S_ISREG(st.st_mode) ? EntryType::File
                         : S_ISLNK(st.st_mode) ? EntryType::Link
                                               : EntryType::Other;
        // Folder, file or other is settled here. Only a link, or an entry whose stat failed, goes
        // on to be followed.
        if (entry.type != EntryType::Link && entry.type != EntryType::Unknown) {
            FromStat(entry, st);
            return;
        }
    }
    // Flags 0 follows the link to its target.
    if (::fstatat(fd_, cName(entry), &st, 0) != 0) {
        // A dangling link or a name gone since the listing: an entry of size 0, no folder.
        entry.sizeKnown = true;
        entry.size = 0;
        return;
    }
    FromStat(entry, st);
}

// Entries typed by the directory alone carry no size; it is fetched here on demand. Once the
// descriptor is closed, 0 is returned.
std::int64_t FolderListing::SizeOf(const FolderEntry& entry) const {
    if (entry.sizeKnown)
        return entry.size;
    if (fd_ < 0)
        return 0;
    struct stat st {};
    if (::fstatat(fd_, cName(entry), &st, 0) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

bool FolderListing::StatusOf(const FolderEntry& entry, struct stat& st) const {
    return fd_ >= 0 && ::fstatat(fd_, cName(entry), &st, 0) == 0;
}

// The caller now owns the descriptor; Close and Release no longer touch it.
int FolderListing::ReleaseDescriptor() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Walks ".." upward with O_PATH descriptors, closing each one behind it. The result runs from
// parent to root and leaves out folderFd itself; for /a/b it is [a, /]. It stops early if an open
// or fstat fails.
std::vector<FolderId> FoldersAbove(int folderFd) {
    std::vector<FolderId> above;
    struct stat st {};
    if (::fstat(folderFd, &st) != 0)
        return above;
    FolderId last{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    int fd = ::openat(folderFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0 && ::fstat(fd, &st) == 0) {
        const FolderId id{static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino)};
        if (id == last)
            break; // ".." of the root is the root
        above.push_back(id);
        last = id;
        int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
    }
    if (fd >= 0)
        ::close(fd);
    return above;
}

std::string RealFolderPath(int folderFd) {
    const std::string link = "/proc/self/fd/" + std::to_string(folderFd);
    std::string path(256, '\0');
    for (;;) {
        // readlink does not NUL-terminate and cuts a long target silently. A result that fills the
        // buffer is retried with double the room: 256, then 512, and so on.
        const ssize_t got = ::readlink(link.c_str(), path.data(), path.size());
        // A failed read, an empty target, or one not starting with '/' gives an empty string.
        if (got < 0 || got == 0 || path[0] != '/')
            return {};
        if (static_cast<std::size_t>(got) < path.size()) {
            path.resize(static_cast<std::size_t>(got));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Swapping with empty containers frees their capacity, which clear() would keep.
void FolderListing::Release() {
    Close();
    std::string().swap(names_);
    std::vector<FolderEntry>().swap(entries_);
}

void FolderListing::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace sorvane::platform
