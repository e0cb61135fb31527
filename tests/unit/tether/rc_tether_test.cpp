// tether's RC link: the three-state disconnection procedure, GPS sentences only
// recorded, no home point.
#include <gtest/gtest.h>

#include "tests/unit/shared/rc_fixture.h"

namespace {

// The two REF values differ by 512, which is bit 9: set while hovering, clear when landing.
const std::string hover = "PCMD_MAG,0,0,0,0,0,0,0 REF,290718208";
const std::string landed = "REF,290717696";

TEST(TetherDisconnection, ALostLinkHoversOneSecondThenLandsForGood) {
    rc_harness h;
    h.line("RX,2,100,100,0,0");
    h.s.rc.disc_delay_s = 20;  // the delay does not apply to a lost link
    h.advance(1001);
    uint32_t start = h.s.frame.now_ms;
    auto c = course(run_passes(h, 3000, false), start);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1], (std::pair<uint32_t, std::string>{100, hover}));
    // Times count from start. Hovering begins at 100, so the pass at 1100 is exactly one second
    // later and still hovers; landing waits for 1200.
    EXPECT_EQ(c[2].second, landed);
    EXPECT_EQ(c[2].first, 1200u);  // the first pass after more than a second of hovering
    EXPECT_TRUE(h.has_record("DISC,ALRM,2"));
    EXPECT_TRUE(h.has_record("DISC,LAND"));
    // Once landing has begun, a fresh mode line must not end the procedure, unlike one that
    // arrives during the hover.
    h.line("RX,0,0,0,0,0");
    run_passes(h, 500);
    EXPECT_TRUE(disconnection_active(h.s.rc));
}

TEST(TetherDisconnection, CommandDHoversForTheDelayOrTenSeconds) {
    // A delay of zero or less falls back to ten seconds; a positive one is taken as seconds, so 3
    // gives 3000 ms.
    const std::pair<int, uint32_t> rows[] = {{0, 10000}, {-1, 10000}, {3, 3000}};
    for (auto [delay, hold_ms] : rows) {
        rc_harness h;
        h.line("RX,3,0,0,0,0");
        h.s.rc.disc_delay_s = delay;
        h.line("RX,D");
        uint32_t start = h.s.frame.now_ms;
        auto c = course(run_passes(h, hold_ms + 1000), start);
        // Landing needs more than the hold time to pass: with a delay of 3 the pass at 3000 still
        // hovers and the one at 3100 lands.
        EXPECT_EQ(c, (std::vector<std::pair<uint32_t, std::string>>{{0, hover}, {hold_ms + 100, landed}}))
            << delay;
        EXPECT_EQ(h.count_records("DISC,LAND"), 1) << delay;
    }
}

TEST(TetherDisconnection, AModeLineWhileHoveringEndsIt) {
    rc_harness h;
    h.line("RX,1,0,0,0,0");
    h.line("RX,D");
    run_passes(h, 300);
    h.line("RX,1,0,0,200,0");
    // The 200 in the mode line comes out as 1045220557, the integer with the same bits as the
    // float 0.2.
    EXPECT_EQ(unnumbered(h.pass()), "PCMD_MAG,0,0,0,1045220557,0,0,0 REF,290718208");
    EXPECT_TRUE(h.has_record("DISC,RECO,1"));
    EXPECT_FALSE(disconnection_active(h.s.rc));
}

TEST(TetherLines, GpsSentencesAreOnlyRecordedAndHIsIgnored) {
    rc_harness h;
    h.line("$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,200714,003.1,W,A*6A");
    h.line("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
    h.line("RX,H");
    EXPECT_EQ(h.records(), (std::vector<std::string>{
                               "LINK,1",
                               "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,200714,003.1,W,A*6A",
                               "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"}));
    // A zero length shows that none of the three lines, RX,H included, left a command waiting to
    // be sent.
    EXPECT_EQ(h.s.at.command_length, 0);
}

}  // namespace
