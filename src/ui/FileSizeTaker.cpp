// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FileSizeTaker.h"

#include "engine/FileCollection.h"
#include "platform/ThreadPriority.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct FileSizeTaker::Shared {
    std::shared_ptr<const sorvane::FileList> files;
    std::mutex mutex;
    std::condition_variable asked;
    std::deque<std::uint32_t> requests;                          // under mutex
    std::vector<std::pair<std::uint32_t, std::int64_t>> results; // under mutex
    bool stop = false;                                           // under mutex

    // Answers requests one at a time, in the order asked.
    void Work() {
        // One string reused for every path, so its buffer is kept from one request to the next.
        std::string path;
        std::unique_lock lock(mutex);
        for (;;) {
            // Stop is checked before any request, so requests still queued are dropped once the
            // taker is let go.
            asked.wait(lock, [this] { return stop || !requests.empty(); });
            if (stop)
                return;
            const std::uint32_t file = requests.front();
            requests.pop_front();
            // Unlocked across the path and the stat, so request and take never wait on a stat that
            // hangs.
            lock.unlock();
            files->FullPathInto(file, path);
            const std::int64_t size = sorvane::FileSizeOf(path);
            lock.lock();
            results.emplace_back(file, size);
        }
    }
};

FileSizeTaker::FileSizeTaker(std::shared_ptr<const sorvane::FileList> files)
    : shared_(std::make_shared<Shared>()) {
    shared_->files = std::move(files);
    // The thread holds its own pointer to Shared, so the list and the queues live until Work
    // returns, even after the taker is destroyed.
    std::thread([shared = shared_] {
        sorvane::platform::LowerThreadPriority();
        shared->Work();
    }).detach();
}

FileSizeTaker::~FileSizeTaker() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    // A thread inside a stat sees stop only when it takes the lock again to store its result.
    shared_->asked.notify_one();
}

void FileSizeTaker::request(std::uint32_t file) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->requests.push_back(file);
    }
    // pending_ is only touched on the caller's thread, so it needs no lock.
    ++pending_;
    shared_->asked.notify_one();
}

std::vector<std::pair<std::uint32_t, std::int64_t>> FileSizeTaker::take() {
    std::vector<std::pair<std::uint32_t, std::int64_t>> taken;
    {
        std::lock_guard lock(shared_->mutex);
        std::swap(taken, shared_->results);
    }
    // Each result answers one request, so this subtracts no more than was counted.
    pending_ -= taken.size();
    return taken;
}
