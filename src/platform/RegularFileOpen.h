#pragma once
// Opening a file for reading only when it is a regular file. The kind is taken from a descriptor
// that does not open the file for reading (O_PATH), so a FIFO is never opened (which would release
// a writer waiting on it) and a device never sees an open; only then is that same file, not
// whatever its name leads to by now, opened for reading.

#include <cstdint>
#include <string>

namespace sorvane::platform {

struct RegularFile {
    enum Kind { Opened, NotRegular, Failed };
    Kind kind = Failed;
    int fd = -1;            // open for reading when kind is Opened; the caller closes it
    std::uint64_t size = 0; // what the file says, which is 0 for most files of /proc and /sys
};

// Opens `path` (any length). Failed when it does not exist, cannot be reached or read.
RegularFile OpenRegularFile(const std::string& path);

} // namespace sorvane::platform
