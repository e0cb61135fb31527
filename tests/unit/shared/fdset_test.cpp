// Descriptor set bookkeeping.
#include <gtest/gtest.h>

#include "base/fdset.h"
#include "tests/fake/harness.h"

namespace {

TEST(DescriptorSet, RegisterRaisesTheLimitAndIgnoresNegatives) {
    harness h(false);
    fd_watch& f = h.s.frame.fds;
    EXPECT_EQ(fd_register(f, -1), -1);
    EXPECT_EQ(f.max_fd_plus_one, 0);
    EXPECT_EQ(fd_register(f, 7), 7);
    EXPECT_EQ(fd_register(f, 3), 3);
    EXPECT_EQ(f.max_fd_plus_one, 8);
    // Entering 7 a second time changes nothing: the limit stays 7 + 1 = 8.
    fd_register(f, 7);
    EXPECT_EQ(f.max_fd_plus_one, 8);
    EXPECT_TRUE(fd_bits_test(f.read_set, 3));
    EXPECT_TRUE(fd_bits_test(f.read_set, 7));
    fd_register(f, 1024);  // outside the set: never entered
    EXPECT_EQ(f.max_fd_plus_one, 8);
}

// The limit is one more than the highest descriptor still in the set, so closing the highest needs
// a search downwards, while closing a lower one needs none.
TEST(DescriptorSet, CloseLowersTheLimitToTheNextHighest) {
    harness h(false);
    fd_watch& f = h.s.frame.fds;
    for (int fd : {3, 5, 40}) fd_register(f, fd);
    EXPECT_EQ(f.max_fd_plus_one, 41);
    EXPECT_EQ(fd_close(*h.s.os, f, 5), -1);  // a lower one leaves the limit alone
    EXPECT_EQ(f.max_fd_plus_one, 41);
    EXPECT_EQ(fd_close(*h.s.os, f, 40), -1);
    // With 5 already closed, the search down from 40 must pass over it and stop at 3, giving 3 + 1
    // = 4.
    EXPECT_EQ(f.max_fd_plus_one, 4);
    EXPECT_FALSE(fd_bits_test(f.read_set, 40));
    fd_close(*h.s.os, f, 3);
    EXPECT_EQ(f.max_fd_plus_one, 0);
    EXPECT_EQ(h.os.calls_starting("close").size(), 3u);
}

// A descriptor of -1 must not reach the system's close call.
TEST(DescriptorSet, ClosingMinusOneClosesNothing) {
    harness h(false);
    EXPECT_EQ(fd_close(*h.s.os, h.s.frame.fds, -1), -1);
    EXPECT_TRUE(h.os.calls_starting("close").empty());
}

}  // namespace
