#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// One folder's entries, read in one go. The folder is opened (a path of any length, or a name
// inside a folder the caller holds open), every entry but "." and ".." is read with the type the
// directory reports, and links and entries of unknown type are resolved by following them, so the
// caller knows which entries lead to folders. The folder stays open until Close() for the sizes
// the caller asks for; the entries stay readable after Close() until the next Read.
//
// Opening and reading can be two steps (Open or OpenAt, then ReadEntries), so a caller can look at
// the folder's identity before it pays for reading its entries.

#include "platform/FolderStamp.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace sorvane::platform {

// The type of an entry: as the directory reports it, or, where it reports none, as the entry
// itself is (never followed); a link stays Link wherever it leads.
enum class EntryType : std::uint8_t { Folder, File, Link, Unknown, Other };

// Device and inode: two paths with the same identity lead to the same folder.
struct FolderId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const FolderId&) const = default;
};

struct FolderEntry {
    std::size_t nameStart = 0; // into the listing's name bytes
    std::uint32_t nameSize = 0;
    EntryType type = EntryType::Unknown;
    bool isFolder = false;  // a folder, or a link that leads to one
    bool hasTarget = false; // `target` is known: the entry was followed (a link or unknown type)
    bool sizeKnown = false; // `size` is known: the entry was followed and is no folder
    std::int64_t size = 0;
    FolderId target;
};

class FolderListing {
public:
    FolderListing() = default;
    ~FolderListing() { Close(); }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Opens the folder at `path` and reads its entries. Returns false, with no entries and
    // nothing open, when the folder cannot be opened (missing, not a folder, access denied).
    bool Read(const std::string& path);
    // The same for the folder `name` inside the folder open at `folderFd`, which stays the
    // caller's. Saves resolving a long path again when the caller just listed the parent.
    bool ReadAt(int folderFd, const char* name);

    // The first step of Read and ReadAt: opens the folder and takes its identity, leaving the
    // entries of the folder before behind (empty). Returns false when it cannot be opened.
    bool Open(const std::string& path);
    bool OpenAt(int folderFd, const char* name);
    // The second step: reads the entries of the folder Open or OpenAt opened.
    void ReadEntries();

    // 0, or the errno of the last Open/Read that failed, or of a read of the entries that failed
    // part way (the entries read before it are kept).
    int error() const { return error_; }

    const std::vector<FolderEntry>& entries() const { return entries_; }
    std::string_view name(const FolderEntry& entry) const {
        return {names_.data() + entry.nameStart, entry.nameSize};
    }
    // The name as a zero-terminated text.
    const char* cName(const FolderEntry& entry) const { return names_.data() + entry.nameStart; }
    // The identity of the folder last read.
    FolderId id() const { return id_; }
    // What the folder was when it was opened, to tell later that it is unchanged.
    const FolderStamp& stamp() const { return stamp_; }
    bool isOpen() const { return fd_ >= 0; }
    // The open folder's descriptor, still the listing's; -1 when none is open.
    int descriptor() const { return fd_; }

    // The entry's size in bytes, following links. An entry that cannot be inspected (a dangling
    // link, a name gone since the listing, or a closed listing) gives 0.
    std::int64_t SizeOf(const FolderEntry& entry) const;
    // stat(2) of the entry, following links, into `st`. False when it cannot be inspected (a
    // dangling link, a name gone since the listing, or a closed listing).
    bool StatusOf(const FolderEntry& entry, struct stat& st) const;

    // Closes the folder and gives back the memory of its entries.
    void Release();

    // Hands the open folder's descriptor to the caller, who must close it; -1 when none is open.
    int ReleaseDescriptor();
    void Close();

private:
    bool Opened(int fd);
    void Resolve(FolderEntry& entry);

    int fd_ = -1;
    int error_ = 0;
    FolderId id_;
    FolderStamp stamp_;
    std::string names_; // each name followed by a zero byte
    std::vector<FolderEntry> entries_;
};

// The identities of the folders above the folder open at `folderFd` (its parent, the parent's
// parent...), nearest first, up to the file system's root, each reached through "..".
std::vector<FolderId> FoldersAbove(int folderFd);

// The path by which the kernel knows the folder open at `folderFd` (its real path, no link in
// it); empty when the kernel cannot say (no /proc, a path longer than it shows).
std::string RealFolderPath(int folderFd);

} // namespace sorvane::platform
