// The event loop: the wait, its failures, the command datagram and the pass order.
#include <gtest/gtest.h>

#include <cerrno>

#include "at/compose.h"
#include "base/fdset.h"
#include "programs/loop.h"
#include "tests/fake/harness.h"
#include "tests/fake/navdata_builder.h"
#include "tests/fake/navdata_harness.h"

namespace {

TEST(EventLoop, WaitsUpTo100msAndEndsOnlyWhenTheWaitFails) {
    harness h;
    fd_register(h.s.frame.fds, 5);
    fake_os::wait_result interrupted;
    interrupted.error = EINTR;
    h.os.waits = {fake_os::wait_result{}, interrupted, fake_os::wait_result{}};
    int err = event_loop(h.s);
    EXPECT_EQ(err, EBADF);
    auto waits = h.os.calls_starting("select");
    ASSERT_EQ(waits.size(), 4u);
    for (const auto& w : waits) EXPECT_EQ(w, "select 6 100000");
    auto records = h.records();
    ASSERT_GE(records.size(), 2u);  // the link watchdog's C_SC calls to a silent bridge come between
    EXPECT_EQ(records.front(), "LOOP,1");
    EXPECT_EQ(records.back(), "LOOP,0");
}

TEST(EventLoop, NowAdvancesAfterEveryWait) {
    harness h;
    h.os.waits = {fake_os::wait_result{}};
    h.os.waits.back().advance_ms = 250;
    loop_prepare(h.s);
    uint32_t before = h.s.frame.now_ms;
    EXPECT_EQ(h.s.navdata.navdata_last_ms, before);
    event_loop(h.s);
    EXPECT_EQ(h.s.frame.now_ms, before + 250);
}

TEST(EventLoop, CommandsAreSentOnlyWhileNavdataFlows) {
    harness h;
    h.s.net.at_socket.fd = 9;
    h.s.net.firmware_at_port.sin_port = htons(5556);
    compose_command(h.s.at, "FTRIM=");
    loop_send_commands(h.s);
    EXPECT_TRUE(h.os.sent.empty());
    EXPECT_EQ(h.s.at.command_length, 0);

    h.s.navdata.navdata_count = 1;
    compose_command(h.s.at, "FTRIM=");
    loop_send_commands(h.s);
    ASSERT_EQ(h.os.sent.size(), 1u);
    EXPECT_EQ(h.os.sent[0].fd, 9);
    EXPECT_EQ(h.os.sent[0].bytes, "AT*FTRIM=2\r");
    EXPECT_EQ(ntohs(h.os.sent[0].to.sin_port), 5556);
    EXPECT_EQ(h.s.at.command_length, 0);
}

TEST(EventLoop, AFailedSendIsLoggedAndTheCommandsAreLost) {
    harness h;
    h.s.net.at_socket.fd = 9;
    h.s.navdata.navdata_count = 3;
    h.os.failing_sockets.insert("send");
    compose_command(h.s.at, "FTRIM=");
    loop_send_commands(h.s);
    EXPECT_TRUE(h.has_record("LOOP,\"Connection refused\""));
    EXPECT_EQ(h.s.at.command_length, 0);
}

// navdata_read is 1 only after a pass that read an accepted datagram.
TEST(EventLoop, NavdataReadFollowsAnAcceptedDatagram) {
    navdata_harness h;
    h.s.frame.tty_fd = 4;
    for (int fd : {4, navdata_harness::navdata_fd}) fd_register(h.s.frame.fds, fd);
    fd_bits ready{};
    ready.words[0] = (1u << 4) | (1u << navdata_harness::navdata_fd);
    std::string datagram = navdata_builder().build();
    h.arrive(datagram);
    loop_serve_ready(h.s, ready, 2);
    EXPECT_EQ(h.s.frame.navdata_read, 1);
    h.arrive(datagram);
    loop_serve_ready(h.s, ready, 1);  // the count ran out on the terminal
    EXPECT_EQ(h.s.frame.navdata_read, 0);
    loop_serve_ready(h.s, ready, 2);  // the datagram left over is read now
    EXPECT_EQ(h.s.frame.navdata_read, 1);
    loop_serve_ready(h.s, ready, 2);  // readable, but the read finds nothing
    EXPECT_EQ(h.s.frame.navdata_read, 0);
}

}  // namespace
