// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FolderCheck.h"

#include "platform/PathOpen.h"

#include <atomic>
#include <system_error>
#include <thread>

// Shared by the window and the check's thread; the last of them to let go frees it.
struct FolderCheck::Outcome {
    std::atomic<Answer> answer{Answer::Pending};
};

FolderCheck::FolderCheck(std::string path)
    : path_(std::move(path)), outcome_(std::make_shared<Outcome>()) {
    try {
        std::thread([outcome = outcome_, path = path_, hold = beforeCheck] {
            if (hold)
                hold(path);
            const bool folder = sorvane::platform::IsFolder(path);
            outcome->answer.store(folder ? Answer::Folder : Answer::NotFolder,
                                  std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the check never answers, as one held in the kernel would not.
    }
}

FolderCheck::~FolderCheck() = default;

FolderCheck::Answer FolderCheck::answer() const {
    return outcome_->answer.load(std::memory_order_acquire);
}
