// The program's local sockets: the set made at start-up and the one operation that
// makes each of them.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>

#include "net/sockets.h"
#include "programs/startup.h"
#include "tests/fake/harness.h"

namespace {

TEST(Sockets, StartUpMakesTheSetInOrderEachBoundAndWatched) {
    harness h;
    ASSERT_EQ(create_program_sockets(*h.s.os, h.s.frame.fds, h.s.net), 0);
    std::vector<std::string> expected = {"socket datagram", "socket datagram", "socket datagram"};
    if (!tether_build) expected.push_back("socket datagram");
    expected.push_back("socket stream");
    EXPECT_EQ(h.os.calls_starting("socket"), expected);

    const net_state& net = h.s.net;
    std::vector<const socket_record*> made = {&net.navdata_socket, &net.at_socket, &net.navdata_request_socket};
    if (!tether_build) made.push_back(&net.mavlink_socket);
    made.push_back(&net.control_listener);
    int previous = 0;
    for (const socket_record* r : made) {
        EXPECT_GT(r->fd, previous);  // created in the order of the table
        previous = r->fd;
        EXPECT_TRUE(fd_bits_test(h.s.frame.fds.read_set, r->fd)) << r->fd;
        EXPECT_NE(r->addr.sin_port, 0) << r->fd;
        EXPECT_EQ(r->addr.sin_family, AF_INET);
    }
    if (tether_build) {
        EXPECT_EQ(net.mavlink_socket.fd, 0);
    }
    EXPECT_EQ(h.s.frame.fds.max_fd_plus_one, previous + 1);
    EXPECT_EQ(h.os.calls_starting("listen"),
              std::vector<std::string>{"listen " + std::to_string(net.control_listener.fd) + " 1"});
}

// A failed step closes the half-made socket; the error number that start-up returns
// is the step's, not one left behind by the close.
TEST(Sockets, AFailedStepClosesTheSocketAndKeepsItsErrorNumber) {
    struct row {
        const char* failing;
        int error;
        bool closes;
    } rows[] = {{"socket", EMFILE, false}, {"fionbio", EINVAL, true}, {"bind", EADDRINUSE, true},
                {"getsockname", EBADF, true}};
    for (const auto& r : rows) {
        harness h;
        h.os.failing_sockets.insert(r.failing);
        h.os.close_sets_errno = r.error != EBADF;
        EXPECT_EQ(create_program_sockets(*h.s.os, h.s.frame.fds, h.s.net), r.error) << r.failing;
        EXPECT_EQ(h.os.calls_starting("socket").size(), 1u) << r.failing;
        EXPECT_EQ(h.os.calls_starting("close").size(), r.closes ? 1u : 0u) << r.failing;
        EXPECT_EQ(h.s.net.navdata_socket.fd, -1) << r.failing;
        EXPECT_EQ(h.s.frame.fds.max_fd_plus_one, 0) << r.failing;
    }
}

// A record used before (the control connection is made anew after every close)
// asks for a fresh port, not for the one its closed socket may still hold.
TEST(Sockets, ARecordUsedBeforeIsBoundToAFreshPort) {
    harness h;
    socket_record record{};
    record.addr.sin_family = AF_INET;
    record.addr.sin_port = htons(12345);
    record.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    record.fd = create_local_socket(*h.s.os, h.s.frame.fds, SOCK_STREAM, record.addr);
    ASSERT_GT(record.fd, 0);
    EXPECT_NE(ntohs(record.addr.sin_port), 12345);
    EXPECT_EQ(record.addr.sin_addr.s_addr, htonl(INADDR_ANY));
}

program_state* armed = nullptr;
void run_exit_handler() { exit_handler(*armed); }

TEST(Sockets, AFailedSocketEndsStartUpWithItsErrorNumber) {
    harness h(false);
    h.os.files["/update/version.txt"] = "1.7.3\n";
    h.os.failing_sockets.insert("bind");
    std::string name = "pilot";
    char* argv[] = {name.data(), nullptr};
    armed = &h.s;
    EXPECT_EQ(program_main(h.s, h.os, 1, argv, run_exit_handler), EADDRINUSE);
    EXPECT_FALSE(h.has_record("LOOP,1"));
    EXPECT_TRUE(h.os.calls_starting("shell iptables -t nat -A").empty());  // no redirection to a missing port
}

}  // namespace
