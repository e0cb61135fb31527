// The disconnection procedure as both programs have it: the alarm, landing from mode
// '0', the frozen sticks, the pilot taking over again.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/shared/rc_fixture.h"

namespace {

const std::string landed = "REF,290717696";

TEST(Disconnection, StartedInModeZeroLandsAndOnlyModeZeroEndsIt) {
    rc_harness h;
    h.line("RX,0,0,0,0,0");
    h.line("RX,D");
    EXPECT_EQ(h.last_record(), "DISC,ALRM,0");
    EXPECT_EQ(unnumbered(h.pass()), landed);
    h.line("RX,1,0,0,0,0");  // in the landing state only mode '0' counts
    EXPECT_EQ(unnumbered(h.pass()), landed);
    EXPECT_TRUE(disconnection_active(h.s.rc));
    EXPECT_EQ(failsafe_reason_of(h.s.rc), failsafe_reason::bridge_d);
    h.line("RX,0,0,0,0,0");
    EXPECT_EQ(unnumbered(h.pass()), landed);
    EXPECT_FALSE(disconnection_active(h.s.rc));
    EXPECT_EQ(failsafe_reason_of(h.s.rc), failsafe_reason::none);
    EXPECT_EQ(h.last_record(), "DISC,RECO,0");
    auto r = h.records();
    EXPECT_EQ(std::count(r.begin(), r.end(), "DISC,LAND"), 0);
}

TEST(Disconnection, AModeLineWhileHoveringHandsBackToThePilot) {
    rc_harness h(0);
    h.line("RX,1,0,0,0,0");
    h.line("RX,D");
    run_passes(h, 300);
    h.line("RX,2,100,0,0,0");
    EXPECT_EQ(unnumbered(h.pass()), "PCMD,1,1036831949,0,0,0 REF,290718208");  // at once
    EXPECT_TRUE(h.has_record("DISC,RECO,2"));
    EXPECT_FALSE(disconnection_active(h.s.rc));
    EXPECT_FALSE(h.has_record("FMOD,2"));  // the change came during the procedure
}

// When the watchdog starts the procedure, the piloting output of the same pass sends the
// pilot's last sticks; from the next pass on the procedure's own values apply.
TEST(Disconnection, FrozenSticksGoOutAtMostOnce) {
    rc_harness h(0);
    h.line("RX,2,100,-200,0,0");
    h.advance(1001);
    EXPECT_EQ(unnumbered(h.pass()), "PCMD,1,1036831949,-1102263091,0,0 REF,290718208");
    EXPECT_TRUE(h.has_record("LINK,-1"));
    EXPECT_EQ(h.last_record(), "PCMD=,1,1036831949,-1102263091,0,0");
    std::string next = unnumbered(h.pass());
    EXPECT_EQ(next.find("1036831949"), std::string::npos) << next;
    EXPECT_EQ(h.s.rc.disc_sticks, (std::array<float, 4>{}));
}

TEST(Disconnection, StartsAtClockZeroToo) {
    rc_harness h;
    h.line("RX,1,0,0,0,0");
    h.s.frame.now_ms = 0;
    h.line("RX,D");
    EXPECT_TRUE(disconnection_active(h.s.rc));
}

TEST(Disconnection, AlarmBeforeAnyModeLineNamesNoMode) {
    rc_harness h;
    h.line("Bhello");
    h.line("RX,D");
    EXPECT_EQ(h.last_record(), "DISC,ALRM,");
    EXPECT_EQ(unnumbered(h.pass()), landed);
}

}  // namespace
