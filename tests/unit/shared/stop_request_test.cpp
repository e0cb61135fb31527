// A stop request in flight: on the sticks the vehicle hovers half a second before the
// end, with the disconnection procedure running it lands first, and a second request
// ends the run at once after one hover command; on the ground the end is at once.
#include <gtest/gtest.h>

#include "programs/loop.h"
#include "tests/unit/shared/rc_fixture.h"

namespace {

const std::string hover = "PCMD_MAG,0,0,0,0,0,0,0 REF,290718208";
const std::string land = "REF,290717696";

// A vehicle flown on the sticks in mode 2, with full pitch.
void flying(rc_harness& h) {
    h.line("RX,2,0,1000,0,0");
    h.s.navdata.airborne = 1;
    EXPECT_EQ(unnumbered(h.pass()), "PCMD_MAG,1,0,1065353216,0,0,0,0 REF,290718208");
}

TEST(StopRequest, OnTheGroundTheRunEndsAtOnce) {
    rc_harness h;
    h.line("RX,2,0,1000,0,0");
    h.os.signal_stop(15);
    EXPECT_TRUE(loop_stop_step(h.s));
    EXPECT_EQ(h.last_record(), "LOOP,STOP,15");
    EXPECT_EQ(h.commands(), "");
}

TEST(StopRequest, OnTheSticksTheVehicleHoversHalfASecondThenTheRunEnds) {
    rc_harness h;
    flying(h);
    h.os.signal_stop(2);
    EXPECT_FALSE(loop_stop_step(h.s));
    EXPECT_EQ(h.last_record(), "LOOP,STOP,2,HOVER");
    uint32_t asked = h.s.frame.now_ms;
    for (;;) {
        EXPECT_EQ(unnumbered(h.pass()), hover);
        h.line("RX,2,0,1000,0,0");  // the bridge goes on sending the pilot's sticks
        h.advance(100);
        if (loop_stop_step(h.s)) break;
        ASSERT_LT(h.s.frame.now_ms - asked, 1000u);
    }
    EXPECT_EQ(h.s.frame.now_ms - asked, 500u);
    EXPECT_EQ(h.last_record(), "LOOP,STOP,2");
    EXPECT_EQ(h.count_records("LOOP,STOP,2"), 1);
}

TEST(StopRequest, WithTheProcedureRunningItLandsAndTheRunEndsOnTheGround) {
    for (const char* start : {"RX,D", "hold"}) {
        SCOPED_TRACE(start);
        rc_harness h;
        flying(h);
        h.line("RX,1,0,0,0,0");
        h.line("RX,D");
        h.pass();
        if (std::string(start) == "hold") h.advance(3000);  // past the levelling, holding
        h.pass();
        ASSERT_TRUE(disconnection_active(h.s.rc));
        h.os.signal_stop(15);
        EXPECT_FALSE(loop_stop_step(h.s));
        EXPECT_EQ(h.last_record(), "LOOP,STOP,15,LAND");
        for (int i = 0; i < 30; i++) {  // as long as it takes to come down
            h.advance(100);
            EXPECT_EQ(unnumbered(h.pass()), land);
            EXPECT_FALSE(loop_stop_step(h.s));
        }
        h.s.navdata.airborne = 0;
        EXPECT_TRUE(loop_stop_step(h.s));
        EXPECT_EQ(h.last_record(), "LOOP,STOP,15");
        EXPECT_EQ(h.commands(), "");
    }
}

// The second request ends the run in the pass it arrives in. Without a hover command
// since the first (no navdata read since), the end sends one itself.
TEST(StopRequest, ASecondRequestEndsTheRunAfterOneHoverCommand) {
    struct row {
        const char* name;
        bool procedure;
        bool hovered;  // a piloting pass went out between the two
    } rows[] = {
        {"on the sticks, hovered", false, true},
        {"on the sticks, no navdata since", false, false},
        {"landing", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        rc_harness h;
        h.s.net.at_socket.fd = 9;
        h.s.navdata.navdata_count = 5;
        flying(h);
        if (r.procedure) h.line("RX,D");
        h.os.signal_stop(15);
        EXPECT_FALSE(loop_stop_step(h.s));
        if (r.hovered) h.pass();
        h.advance(100);
        h.os.signal_stop(2);
        EXPECT_TRUE(loop_stop_step(h.s));
        EXPECT_EQ(h.count_records("LOOP,STOP,2"), 1);
        bool sent_hover = !h.os.sent.empty() && unnumbered(h.os.sent.back().bytes) == hover;
        EXPECT_EQ(sent_hover, !r.hovered || r.procedure);
    }
}

// A second request that finds the vehicle down already sends nothing: a hover
// command on the ground would ask for a take-off.
TEST(StopRequest, ASecondRequestOnTheGroundSendsNoHover) {
    rc_harness h;
    h.s.net.at_socket.fd = 9;
    h.s.navdata.navdata_count = 5;
    flying(h);
    h.line("RX,D");
    h.os.signal_stop(15);
    EXPECT_FALSE(loop_stop_step(h.s));
    h.s.navdata.airborne = 0;
    h.os.signal_stop(15);
    EXPECT_TRUE(loop_stop_step(h.s));
    EXPECT_TRUE(h.os.sent.empty());
}

}  // namespace
