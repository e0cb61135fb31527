// pilot's disconnection procedure: level, hold for the configured delay, then decide
// between landing (with its reason) and the return flight (return_flight_test.cpp).
#include <gtest/gtest.h>

#include "geo/point.h"
#include "tests/unit/shared/rc_fixture.h"

namespace {

// Hovering and levelling differ only in the first PCMD_MAG value, the flag. The landing command
// has no PCMD_MAG part, and its REF value is 512 lower, which is bit 9 cleared.
const std::string hover = "PCMD_MAG,0,0,0,0,0,0,0 REF,290718208";
const std::string level = "PCMD_MAG,1,0,0,0,0,0,0 REF,290718208";
const std::string landed = "REF,290717696";

TEST(PilotDisconnection, CommandDWithoutFixHoversOneSecondThenLandsForWantOfGps) {
    rc_harness h;
    h.line("RX,1,0,0,300,0");
    h.line("RX,C,,,,,,,,,0");
    h.line("RX,D");
    // Taken after the D line, so the times in the course count from the start of the procedure.
    // The course lists a command only when it changes: {1000, landed} means that hovering went on
    // unbroken until then.
    uint32_t start = h.s.frame.now_ms;
    EXPECT_EQ(h.last_record(), "DISC,ALRM,1");
    auto c = course(run_passes(h, 3000), start);
    EXPECT_EQ(c, (std::vector<std::pair<uint32_t, std::string>>{{0, hover}, {1000, landed}}));
    EXPECT_TRUE(h.has_record("DISC,LAND,GPS?,0"));
    EXPECT_TRUE(disconnection_active(h.s.rc));  // landed, waiting for the pilot
}

TEST(PilotDisconnection, HoldLastsTheDelayAndAtLeastOneSecond) {
    // Delays below one second, negative ones included, are raised to 1000 ms, while 15 gives the
    // full 15000.
    const std::pair<int, uint32_t> rows[] = {{-3, 1000}, {0, 1000}, {1, 1000}, {15, 15000}};
    for (auto [delay, hold_ms] : rows) {
        rc_harness h;
        h.line("RX,1,0,0,0,0");
        h.s.rc.disc_delay_s = delay;
        h.line("RX,D");
        uint32_t start = h.s.frame.now_ms;
        // The extra 500 ms lets the landing show up, and exactly two entries prove that nothing
        // else is sent before or after it.
        auto c = course(run_passes(h, hold_ms + 500), start);
        ASSERT_EQ(c.size(), 2u) << delay;
        EXPECT_EQ(c[1], (std::pair<uint32_t, std::string>{hold_ms, landed})) << delay;
    }
}

TEST(PilotDisconnection, FromModesTwoAndThreeItLevelsForOneSecondFirst) {
    for (const char* line : {"RX,2,500,500,0,0", "RX,3,0,0,0,0"}) {
        rc_harness h;
        h.line(line);
        // Two seconds keep the hold distinct from the fixed second of levelling: level until 1000,
        // then hover for 2000, then land at 3000.
        h.s.rc.disc_delay_s = 2;
        h.line("RX,D");
        uint32_t start = h.s.frame.now_ms;
        auto c = course(run_passes(h, 4000), start);
        EXPECT_EQ(c, (std::vector<std::pair<uint32_t, std::string>>{{0, level}, {1000, hover}, {3000, landed}}))
            << line;
    }
}

TEST(PilotDisconnection, TheDecisionNamesWhyItLands) {
    struct row {
        int fix;
        bool takeoff_valid;
        bool home_valid;
        double distance;
        const char* record;  // nullptr: no landing, the return flight begins
    };
    // The checks run in the order fix, return point, distance. Fix 1 lands even with both points
    // valid, so a level of at least 2 is needed. The distance limit is tested on the unrounded
    // value: 9.99 lands though it is logged as 10.0, while 10.0 itself flies back.
    const row rows[] = {
        {0, true, false, 80.0, "DISC,LAND,GPS?,0"},
        {1, true, true, 80.0, "DISC,LAND,GPS?,1"},
        {2, false, false, 0.0, "DISC,LAND,RPT?"},
        {3, true, false, 4.3, "DISC,LAND,DIS?,4.3"},
        {2, true, false, 9.99, "DISC,LAND,DIS?,10.0"},
        // A home point alone is a return point, but the distance is the take-off point's.
        {2, false, true, 0.0, "DISC,LAND,DIS?,0.0"},
        {2, true, false, 10.0, nullptr},
    };
    const vec2 takeoff{7.5, 47.25}, home{7.25, 47.5};
    for (const auto& r : rows) {
        rc_harness h;
        h.line("RX,1,0,0,0,0");
        h.s.gps.fix_level = r.fix;
        if (r.takeoff_valid) point_fill(h.s.geo.takeoff_point, takeoff);
        if (r.home_valid) point_fill(h.s.autopilot.home_point, home);
        h.s.gps.position_sample.takeoff_distance = r.distance;
        h.line("RX,D");
        // Mode 1 skips the levelling, so the decision falls at 1000 ms. Stopping at 1100 catches
        // the return flight still in climb_start, before it moves on to climbing.
        run_passes(h, 1100);
        std::string what = r.record != nullptr ? r.record : "return";
        int landings = 0;
        for (const auto& text : h.records()) landings += text.rfind("DISC,LAND", 0) == 0;
        EXPECT_EQ(landings, r.record != nullptr ? 1 : 0) << what;
        if (r.record != nullptr) {
            EXPECT_EQ(h.count_records(r.record), 1) << what;
        }
        EXPECT_EQ(h.s.rc.disc_state, r.record != nullptr ? disc_step::landing : disc_step::climb_start)
            << what;
        // The return point: the take-off point when valid, else the home point.
        const point_record& p = h.s.rc.return_point;
        // The return point is filled in even where the fix is too poor to fly back, as in the
        // first two rows. The second row has both points and shows that the take-off point wins.
        EXPECT_EQ(point_is_valid(p), r.takeoff_valid || r.home_valid) << what;
        if (point_is_valid(p)) {
            EXPECT_EQ(p.position.x, r.takeoff_valid ? takeoff.x : home.x) << what;
        }
    }
}

TEST(PilotDisconnection, ALostBridgeLandsAtOnceForGood) {
    rc_harness h;
    h.line("RX,2,0,0,0,0");
    run_passes(h, 500, false);
    h.advance(600);
    uint32_t start = h.s.frame.now_ms;
    auto c = course(run_passes(h, 3000, false), start);
    ASSERT_GE(c.size(), 2u);
    // From mode 2 a D line would level for a second and then hold. Landing after 100 ms shows that
    // a lost bridge skips both.
    EXPECT_EQ(c[1], (std::pair<uint32_t, std::string>{100, landed}));
    EXPECT_EQ(c.size(), 2u);
    EXPECT_TRUE(h.has_record("LINK,-1"));
    EXPECT_TRUE(h.has_record("DISC,ALRM,2"));
    h.line("RX,0,0,0,0,0");  // a lost bridge is never heard again
    run_passes(h, 500);
    EXPECT_TRUE(disconnection_active(h.s.rc));
    // While the bridge is alive, a mode line ends the procedure with a DISC,RECO record. After a
    // loss the same kind of line must leave it active.
    EXPECT_FALSE(h.has_record("DISC,RECO,0"));
}

TEST(PilotDisconnection, BridgeLostWhileHoldingLandsWithoutAReason) {
    rc_harness h;
    h.line("RX,1,0,0,0,0");
    // A 15 second hold cannot run out within the 1500 ms below, so the landing can only come from
    // the lost bridge.
    h.line("RX,C,,,,,,,,,15");
    h.line("RX,D");
    run_passes(h, 1500, false);  // the bridge falls silent after the D line
    EXPECT_TRUE(h.has_record("LINK,-1"));
    EXPECT_TRUE(h.has_record("DISC,LAND"));
    // Losing the bridge in the middle of the hold goes on with the procedure already running and
    // does not repeat the alarm of the D line.
    EXPECT_EQ(h.count_records("DISC,ALRM,1"), 1);
    EXPECT_EQ(h.s.rc.disc_mode, flight_mode::land);
}

}  // namespace
