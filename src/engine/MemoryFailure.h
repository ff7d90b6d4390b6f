#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What the walk and the collection do when memory runs out: there is no sensible way on, so the
// process reports and ends.

namespace sorvane {

// Writes "kill_space:malloc: " and the system's text for "out of memory", then a line end, to the
// standard error stream, and ends the process with exit status 1.
[[noreturn]] void ExitOutOfMemory();

} // namespace sorvane
