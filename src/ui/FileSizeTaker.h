#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The sizes of listed files, taken on a thread of its own: a stat(2) can hang as long as a dead
// network mount does, and the window must never wait for one. The window asks for the sizes of
// the rows it shows and takes the answers when it likes; a taker that is let go finishes the
// stat it is in, by itself, and is never heard of again.

#include "engine/FileList.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class FileSizeTaker {
public:
    // Takes sizes of files of `files`, which the taker keeps alive while it needs them.
    explicit FileSizeTaker(std::shared_ptr<const sorvane::FileList> files);
    // Lets the thread go without waiting for it.
    ~FileSizeTaker();
    FileSizeTaker(const FileSizeTaker&) = delete;
    FileSizeTaker& operator=(const FileSizeTaker&) = delete;

    // Asks for the size of `file`; each file is asked for once.
    void request(std::uint32_t file);
    // The sizes taken since the last call: file and size (0 when it cannot be known).
    std::vector<std::pair<std::uint32_t, std::int64_t>> take();
    // Sizes asked for and not yet taken back.
    std::size_t pending() const { return pending_; }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::size_t pending_ = 0;
};
