#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM end sorvane-find in order: the handler only notes the signal, the search
// stops at its next test of StopSignal(), and the program writes out what it found before it
// ends by the same signal (its parent sees a death by SIGINT or SIGTERM, status 130 or 143 in a
// shell). A second signal ends it at once.

namespace sorvane::find {

// Installs the handlers; a signal the program was started with ignored stays ignored.
void CatchStopSignals();

// The signal caught, or 0. Safe from any thread.
int StopSignal();

// Ends the program by the caught signal; returns (doing nothing) when none was caught.
void RaiseStopSignal();

} // namespace sorvane::find
