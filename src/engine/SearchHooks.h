#pragma once
// What the window lends a running search. The engine calls pump() where the window must get a
// chance to handle input, and stops as soon as stopRequested() says so.

#include <cstdint>
#include <string>

namespace sorvane {

struct SearchHooks {
    virtual ~SearchHooks() = default;
    virtual void pump() = 0;
    virtual bool stopRequested() const = 0;
    // The collection's running count of collected files, after every file entry.
    virtual void collected(std::int64_t count) { (void)count; }
    // A folder of the walk that could not be listed, or only in part: `path` as the walk's list
    // holds it, `error` the errno that said why.
    virtual void unreadable(const std::string& path, int error) {
        (void)path;
        (void)error;
    }
};

// Hooks for callers without a window: never pumps, never stops.
struct NoHooks final : SearchHooks {
    void pump() override {}
    bool stopRequested() const override { return false; }
};

} // namespace sorvane
