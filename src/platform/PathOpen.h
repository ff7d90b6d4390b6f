#pragma once
// Opening and inspecting paths of any length. The kernel refuses paths of PATH_MAX bytes or more in
// one call; these functions then reach the target through a chain of openat() calls, a few
// kilobytes of path at a time, so no descriptor stays open per folder level.

#include <string>
#include <sys/stat.h>

namespace sorvane::platform {

// open(2) on `path` with `flags` (O_CLOEXEC is added). Returns a descriptor or -1 with errno set.
int OpenPath(const std::string& path, int flags);

// stat(2) (follow = true) or lstat(2) on `path`. Returns 0 or -1 with errno set.
int StatPath(const std::string& path, struct stat& st, bool follow);

} // namespace sorvane::platform
