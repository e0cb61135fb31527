// The RC link's places in the loop pass: the terminal is served, the watchdog runs
// before the status frame, and the piloting output follows a navdata read.
#include <gtest/gtest.h>

#include "frame/fdset.h"
#include "frame/loop.h"
#include "tests/unit/shared/rc_fixture.h"

namespace {

TEST(RcInTheLoop, TheTerminalIsServedAndThePilotingOutputFollowsNavdata) {
    rc_harness h;
    fd_register(h.s.frame, rc_harness::tty);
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

}  // namespace
