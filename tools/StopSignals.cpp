// SPDX-License-Identifier: GPL-3.0-or-later
#include "StopSignals.h"

#include <atomic>
#include <csignal>

namespace sorvane::find {

namespace {

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void NoteSignal(int signalNumber) {
    caughtSignal.store(signalNumber, std::memory_order_relaxed);
}

} // namespace

void CatchStopSignals() {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = NoteSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a write blocked on a full pipe returns, and is taken up again. The
        // handler is reset, so a second signal ends the program at once.
        action.sa_flags = SA_RESETHAND;
        sigaction(signalNumber, &action, nullptr);
    }
}

int StopSignal() {
    return caughtSignal.load(std::memory_order_relaxed);
}

void RaiseStopSignal() {
    const int signalNumber = StopSignal();
    if (signalNumber == 0)
        return;
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

} // namespace sorvane::find
