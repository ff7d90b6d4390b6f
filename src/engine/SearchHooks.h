#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What a caller lends a running search: the stop flag to test and a few reports. Called on the
// thread that runs the search (the read-ahead workers test the stop flag through their own).

#include <cstdint>
#include <string>

namespace sorvane {

struct SearchHooks {
    virtual ~SearchHooks() = default;
    virtual bool stopRequested() const = 0;
    // The collection's running count of collected files, after every collected file.
    virtual void collected(std::int64_t count) { (void)count; }
    // A folder of the walk that could not be listed, or only in part (`path` as the walk's list
    // holds it), or a file that could not be read: `error` is the errno that said why.
    virtual void unreadable(const std::string& path, int error) {
        (void)path;
        (void)error;
    }
};

// Hooks for callers that never stop.
struct NoHooks final : SearchHooks {
    bool stopRequested() const override { return false; }
};

} // namespace sorvane
