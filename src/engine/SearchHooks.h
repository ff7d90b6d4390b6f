#pragma once
// What the window lends a running search. The engine calls pump() where the window must get a
// chance to handle input, and stops as soon as stopRequested() says so.

#include <cstdint>

namespace sorvane {

struct SearchHooks {
    virtual ~SearchHooks() = default;
    virtual void pump() = 0;
    virtual bool stopRequested() const = 0;
    // The collection's running count of collected files, after every file entry.
    virtual void collected(std::int64_t count) { (void)count; }
};

// Hooks for callers without a window: never pumps, never stops.
struct NoHooks final : SearchHooks {
    void pump() override {}
    bool stopRequested() const override { return false; }
};

} // namespace sorvane
