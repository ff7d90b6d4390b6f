// SPDX-License-Identifier: GPL-3.0-or-later
// A descriptor owned by UniqueFd is closed once: by its last owner, never by one it moved from.

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

using sorvane::platform::UniqueFd;

namespace {

// F_GETFD fails on a descriptor that is not open, so a closed one reads as false.
bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

int OpenNull() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

// reset() closes the descriptor it held before it takes the new one, and leaving the scope closes
// the last one.
TEST(UniqueFd, ClosesAtScopeExitAndOnReset) {
    int first = -1;
    int second = -1;
    {
        UniqueFd fd(OpenNull());
        first = fd.get();
        ASSERT_TRUE(IsOpen(first));
        second = OpenNull();
        fd.reset(second);
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));
    }
    EXPECT_FALSE(IsOpen(second));
}

// A move leaves the source at -1. After the owners in the block are gone, the descriptor stays
// open in `kept`; release() hands it out without closing it, so the test closes it itself.
TEST(UniqueFd, MovedFromOwnerClosesNothing) {
    UniqueFd kept;
    int fd = -1;
    {
        UniqueFd opened(OpenNull());
        fd = opened.get();
        UniqueFd moved(std::move(opened));
        EXPECT_EQ(opened.get(), -1);
        kept = std::move(moved);
    }
    EXPECT_TRUE(IsOpen(fd));
    EXPECT_EQ(kept.get(), fd);
    const int released = kept.release();
    EXPECT_EQ(released, fd);
    EXPECT_TRUE(IsOpen(fd));
    ::close(released);
}
