#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file for reading only when it is a regular file. A FIFO must not be opened (even a
// non-blocking open releases a writer waiting on it, which then loses its data) and a device must
// never see an open (some act when opened).
//
// Two routes lead there. A name of unknown type, or a link, is taken as a descriptor that does not
// open the file for reading (O_PATH); its kind is read from that descriptor, and only a regular
// file is then opened for reading, that same file, not whatever its name leads to by now. This
// costs a second open through /proc/self/fd, a few microseconds a file.
//
// A name the listing said was a regular file takes the direct route: its kind is looked at once
// more, without following it, just before the open (the listing may be minutes old by then), then
// it is opened for reading with O_NOFOLLOW | O_NONBLOCK | O_NOCTTY and checked with fstat(2) on
// the descriptor: two system calls fewer. A link met there (ELOOP) takes the O_PATH route. The
// look at the name is spared when an opener was told the folder's stamp from the listing and
// finds, by an fstat(2) of the folder it holds just before the open, that nothing in the folder
// changed since (FolderStamp.h): the name is still the regular file listed. What is left, a
// regular file swapped for a FIFO in the microseconds between that look and the open, is
// harmless: the FIFO is opened without waiting and closed at once, unread, so nothing blocks and
// no data is taken (a writer would have to be waiting at that very moment to notice); no device
// can be met (making one needs root) and no link is followed.

#include <cstdint>
#include <string>

namespace sorvane::platform {

class NearbyOpener;

struct RegularFile {
    enum Kind { Opened, NotRegular, Failed };
    Kind kind = Failed;
    int fd = -1;              // open for reading when kind is Opened; the caller closes it
    int error = 0;            // the errno that said why, when kind is Failed
    std::uint64_t size = 0;   // what the file says, which is 0 for most files of /proc and /sys
    std::uint64_t blocks = 0; // 512-byte blocks it takes on disk (fewer than its size: holes)
};

// What the listing said a name is: a regular file, or something it did not tell (a link, or an
// entry whose type the file system does not report).
enum class Listed : std::uint8_t { Unknown, Regular };

// Opens `path` (any length). Failed when it does not exist, cannot be reached or read; NotRegular
// for a folder, FIFO, socket or device, also one swapped in while it was being opened.
RegularFile OpenRegularFile(const std::string& path, Listed listed = Listed::Unknown);
// The same, opening the file through `opener`, which keeps the folder of the file before open.
RegularFile OpenRegularFile(NearbyOpener& opener, const std::string& path,
                            Listed listed = Listed::Unknown);

} // namespace sorvane::platform
