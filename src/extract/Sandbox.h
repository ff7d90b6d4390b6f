#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What sorvane-extract gives up before it reads its first document.

namespace sorvane::extract {

// Closes every descriptor above 2, so nothing the search held open is in reach.
void CloseInheritedFiles();

// Where the kernel and the build allow it (seccomp), the process can no longer open or create
// files, run programs, start processes, make sockets or reach other processes: those calls fail
// with EPERM. It may still start threads, and read and write the descriptors it holds or is
// handed. True when the filter is in place.
bool DropRights();

} // namespace sorvane::extract
