#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The priority of the calling thread, so that work in the background never takes the processor
// from the thread that shows.

namespace sorvane::platform {

// Gives the calling thread a lower scheduling priority (a higher nice value); threads it starts
// afterwards inherit it. Failure changes nothing.
void LowerThreadPriority();

} // namespace sorvane::platform
