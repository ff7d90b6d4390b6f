#pragma once
// Opening a file for reading only when it is a regular file. The kind is taken from a descriptor
// that does not open the file for reading (O_PATH), so a FIFO is never opened (which would release
// a writer waiting on it) and a device never sees an open; only then is that same file, not
// whatever its name leads to by now, opened for reading.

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

// Opens `path` (any length). Failed when it does not exist, cannot be reached or read; NotRegular
// for a folder, FIFO, socket or device, also one swapped in while it was being opened.
RegularFile OpenRegularFile(const std::string& path);
// The same, opening the file through `opener`, which keeps the folder of the file before open.
RegularFile OpenRegularFile(NearbyOpener& opener, const std::string& path);

} // namespace sorvane::platform
