// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SearchThread.h"

#include "platform/ThreadPriority.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace sorvane;

// Shared by the window and the run's thread; the last of them to let go frees it.
struct SearchThread::Mailbox final : SearchSink {
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> collectedCount{0};
    std::atomic<std::size_t> testedCount{0};

    std::mutex mutex;
    SearchReport pending; // under mutex

    bool stopRequested() const override { return stop.load(std::memory_order_relaxed); }
    void collected(std::int64_t count) override {
        collectedCount.store(count, std::memory_order_relaxed);
    }
    void collectionDone(std::int64_t count) override {
        std::lock_guard lock(mutex);
        pending.collectionDone = true;
        pending.collectionCount = count;
    }
    void tested(std::size_t count) override { testedCount.store(count, std::memory_order_relaxed); }
    void passed(std::size_t index) override {
        std::lock_guard lock(mutex);
        const auto file = static_cast<std::uint32_t>(index);
        if (!pending.passed.empty() && pending.passed.back().second == file)
            ++pending.passed.back().second;
        else
            pending.passed.emplace_back(file, file + 1);
        ++pending.passedCount;
    }
    void finished(bool completed) {
        std::lock_guard lock(mutex);
        pending.finished = true;
        pending.completed = completed;
    }
};

SearchThread::SearchThread(std::shared_ptr<SearchRun> run, bool stopped)
    : run_(std::move(run)), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->stop.store(stopped, std::memory_order_relaxed);
    std::thread([run = run_, mailbox = mailbox_] {
        // The run and the readers it starts yield the processor to the window.
        platform::LowerThreadPriority();
        bool completed = false;
        try {
            completed = run->Run(*mailbox);
        } catch (...) {
            // The run ends early; the window still gets its end.
        }
        mailbox->finished(completed);
    }).detach();
}

SearchThread::~SearchThread() {
    stop();
}

void SearchThread::stop() {
    mailbox_->stop.store(true, std::memory_order_relaxed);
}

SearchReport SearchThread::take() {
    SearchReport report;
    {
        std::lock_guard lock(mailbox_->mutex);
        std::swap(report, mailbox_->pending);
    }
    // Counts read after the mailbox: a file reported as passed has been counted as tested.
    report.collected = mailbox_->collectedCount.load(std::memory_order_relaxed);
    report.tested = mailbox_->testedCount.load(std::memory_order_relaxed);
    return report;
}
