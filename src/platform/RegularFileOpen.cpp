#include "platform/RegularFileOpen.h"

#include "platform/PathOpen.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::platform {

RegularFile OpenRegularFile(const std::string& path) {
    RegularFile file;
    const int pathFd = OpenPath(path, O_PATH);
    if (pathFd < 0)
        return file;
    struct stat st {};
    if (::fstat(pathFd, &st) != 0) {
        ::close(pathFd);
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(pathFd);
        file.kind = RegularFile::NotRegular;
        return file;
    }
    // The descriptor's own entry opens the very file it holds, even if the name was given to
    // another meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(pathFd);
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    ::close(pathFd);
    if (fd < 0)
        return file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return file;
    }
    file.kind = RegularFile::Opened;
    file.fd = fd;
    file.size = static_cast<std::uint64_t>(st.st_size);
    return file;
}

} // namespace sorvane::platform
