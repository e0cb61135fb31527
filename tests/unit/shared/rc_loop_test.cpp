// The RC link's places in the loop pass: the terminal is served, the watchdog runs
// before the status frame, and the piloting output follows a navdata read.
#include <gtest/gtest.h>

#include <cerrno>

#include "base/fdset.h"
#include "programs/loop.h"
#include "tests/unit/shared/rc_fixture.h"

namespace {

TEST(RcInTheLoop, TheTerminalIsServedAndThePilotingOutputFollowsNavdata) {
    rc_harness h;
    fd_register(h.s.frame.fds, rc_harness::tty);
    h.os.incoming[rc_harness::tty].push_back("RX,1,0,0,0,0\n");
    fd_bits ready{};
    ready.words[0] = 1u << rc_harness::tty;
    loop_serve_ready(h.s, ready, 1);
    EXPECT_TRUE(h.has_record("FMOD,1"));

    h.s.frame.navdata_read = 0;
    loop_timed_steps(h.s);
    EXPECT_EQ(h.take_commands().find("AT*REF="), std::string::npos);
    EXPECT_EQ(h.tty_bytes().size(), static_cast<size_t>(status_frame_length));

    h.s.frame.navdata_read = 1;
    loop_timed_steps(h.s);
    EXPECT_NE(h.take_commands().find("AT*PCMD_MAG=1,0,0,0,0,0,0,0\rAT*REF=2,290718208\r"), std::string::npos);
}

TEST(RcInTheLoop, ALossFoundByTheWatchdogStopsTheStatusFrameInTheSamePass) {
    rc_harness h;
    h.line("RX,2,100,0,0,0");
    h.advance(1001);
    h.s.frame.navdata_read = 1;
    loop_timed_steps(h.s);
    EXPECT_TRUE(h.has_record("LINK,-1"));
    EXPECT_TRUE(h.has_record("DISC,ALRM,2"));
    EXPECT_TRUE(h.tty_bytes().empty());
    EXPECT_NE(h.take_commands().find("AT*PCMD_MAG=1,1,1036831949,0,0,0,0,0\r"), std::string::npos);
}

// A hang-up (end of file, or a read error other than a pause) takes the terminal out of
// the read set with one record, and the watchdog's next pass loses the link at once,
// whether or not the bridge had been heard. Nothing is written to the terminal again.
TEST(RcInTheLoop, AHungUpBridgeIsALostLink) {
    struct row {
        const char* name;
        int read_end;  // errno of the read, 0 for end of file
        bool heard;
        const char* record;
    } rows[] = {
        {"end of file", 0, true, "LINK,HUP,0,\"\""},
        {"EIO", EIO, true, "LINK,HUP,-1,\"Input/output error\""},
        {"EIO before the bridge spoke", EIO, false, "LINK,HUP,-1,\"Input/output error\""},
        {"EBADF", EBADF, true, "LINK,HUP,-1,\"Bad file descriptor\""},
    };
    for (const auto& r : rows) {
        rc_harness h;
        fd_register(h.s.frame.fds, rc_harness::tty);
        if (r.heard) h.line("RX,1,0,0,0,0");
        h.os.read_ends[rc_harness::tty] = r.read_end;
        fd_bits ready{};
        ready.words[0] = 1u << rc_harness::tty;
        loop_serve_ready(h.s, ready, 1);
        EXPECT_EQ(h.last_record(), r.record) << r.name;
        EXPECT_FALSE(fd_bits_test(h.s.frame.fds.read_set, rc_harness::tty)) << r.name;
        EXPECT_EQ(h.s.frame.fds.max_fd_plus_one, 0) << r.name;
        h.os.written.clear();
        h.advance(100);
        h.s.frame.navdata_read = 1;
        loop_timed_steps(h.s);
        EXPECT_TRUE(h.has_record("LINK,-1")) << r.name;
        EXPECT_EQ(h.s.bridge.rc_link, rc_link_state::lost) << r.name;
        EXPECT_TRUE(disconnection_active(h.s.rc)) << r.name;
        std::string last;
        for (int i = 0; i < 30; i++) {
            h.advance(100);
            loop_timed_steps(h.s);
            last = h.take_commands();
            step_rc_receive(h.s);  // even when called, a hung-up terminal is not read again
        }
        EXPECT_EQ(h.count_records("LINK,-1"), 1) << r.name;
        EXPECT_EQ(h.count_records(r.record), 1) << r.name;
        EXPECT_EQ(h.count_records("C_SC"), 0) << r.name;
        EXPECT_TRUE(h.tty_bytes().empty()) << r.name;
        EXPECT_NE(last.find("AT*REF="), std::string::npos) << r.name;
        EXPECT_NE(last.find(",290717696\r"), std::string::npos) << r.name;  // it lands
    }
}

// A read interrupted or without data is a pause, not a hang-up.
TEST(RcInTheLoop, PausedReadsKeepTheTerminal) {
    for (int e : {EINTR, EAGAIN}) {
        rc_harness h;
        fd_register(h.s.frame.fds, rc_harness::tty);
        h.os.read_ends[rc_harness::tty] = e;
        fd_bits ready{};
        ready.words[0] = 1u << rc_harness::tty;
        loop_serve_ready(h.s, ready, 1);
        EXPECT_TRUE(fd_bits_test(h.s.frame.fds.read_set, rc_harness::tty)) << e;
        EXPECT_EQ(h.s.bridge.bridge_hung_up, 0) << e;
        EXPECT_TRUE(h.records().empty()) << e;
    }
}

}  // namespace
