// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MemoryFailure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sorvane {

void ExitOutOfMemory() {
    // The allocation that failed may not have left ENOMEM behind (operator new can fail
    // without malloc setting it), and the report must name the real cause.
    errno = ENOMEM;
    std::perror("kill_space:malloc");
    std::exit(1);
}

} // namespace sorvane
