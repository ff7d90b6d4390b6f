#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Holds a search run on its own thread at a chosen step until the test opens the gate, and tells
// when that thread has ended, so a test sets where the run is instead of racing it.

#include "ui/Main.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Shared with the run, which may outlive the test's window; it opens by itself after a minute so
// that no fault can hang the tests.
struct RunGate : std::enable_shared_from_this<RunGate> {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool threadEnded = false;         // the thread that last waited here has ended
    std::atomic<bool> holding{false}; // a run waits at the gate
    std::atomic<int> passedAfterOpen{0};

    // Called on the run's thread.
    void wait() {
        WatchThisThreadEnd();
        std::unique_lock lock(mutex);
        holding = true;
        changed.wait_for(lock, std::chrono::minutes(1), [this] { return open; });
        holding = false;
        ++passedAfterOpen;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Waits, without handling any event, until the thread that waited at the gate has ended: all
    // it reported, its end included, is then in its mailbox for the window's next look.
    bool waitForThreadEnd() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return threadEnded; });
    }

private:
    // A thread's own objects are destroyed when it ends, after the last statement of its work.
    void WatchThisThreadEnd() {
        struct EndWatch {
            std::weak_ptr<RunGate> gate;
            ~EndWatch() {
                if (const auto held = gate.lock()) {
                    std::lock_guard lock(held->mutex);
                    held->threadEnded = true;
                    held->changed.notify_all();
                }
            }
        };
        thread_local EndWatch watch;
        watch.gate = weak_from_this();
    }
};

// The window's next searches run on one thread and wait at `gate` before testing file `index`.
inline void HoldSearchesAt(const std::shared_ptr<RunGate>& gate, std::size_t index) {
    TfrmMain::prepareSearch = [gate, index](sorvane::SearchInputs& inputs) {
        inputs.threads = 1;
        inputs.beforeTest = [gate, index](std::size_t file) {
            if (file == index)
                gate->wait();
        };
    };
}
