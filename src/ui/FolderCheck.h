#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a path names a folder, asked on a thread of its own: a dead network mount or a file
// system that hangs may hold the question in the kernel for minutes, and the window never waits.
//
// The window asks, then looks for the answer on a timer of its own (nothing of the check's thread
// reaches its event queue). A check let go, by destroying it, is never heard of again, however
// long its thread stays in the kernel; the thread ends by itself whenever the kernel lets it.

#include <functional>
#include <memory>
#include <string>

class FolderCheck {
public:
    enum class Answer { Pending, Folder, NotFolder };

    // Starts checking `path` on a new thread.
    explicit FolderCheck(std::string path);
    // Lets the check go without waiting for it.
    ~FolderCheck();
    FolderCheck(const FolderCheck&) = delete;
    FolderCheck& operator=(const FolderCheck&) = delete;

    Answer answer() const;
    const std::string& path() const { return path_; }

    // When set, called on the check's thread before it asks (tests hold a check there). Read by
    // the window's thread when a check starts.
    static inline std::function<void(const std::string& path)> beforeCheck;

private:
    struct Outcome;
    std::string path_;
    std::shared_ptr<Outcome> outcome_;
};
