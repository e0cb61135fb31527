// The return flight and mode '3' when GPS cannot be trusted: a jump is not chased, a
// lost position hovers and goes on when samples are accepted again or lands after 15 s,
// the heading error is learned on the way, and the descent waits over the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "autopilot/sequencer.h"
#include "autopilot/target.h"
#include "gps/position_gate.h"
#include "tests/unit/pilot/flight_fixture.h"

namespace {

const int32_t descent = bits_of(-0.15f);

void until_returning(flight_harness& h, uint32_t then_ms) {
    h.line("RX,D");
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::returning; }));
    h.run(then_ms);
}

// Whether a pass sent the firmware's own hover: flag 0, roll and pitch 0.
bool hover(const flight_harness::pass_record& p) {
    auto c = pcmd_of(p.commands);
    return c.size() == 5 && c[0] == 0 && c[1] == 0 && c[2] == 0;
}

// The receiver loses its fix (or falls silent) for 8 s on the way home: the vehicle
// hovers where it is while the position is lost, then goes on and lands at home.
TEST(LostPosition, AnOutageDuringTheReturnHoversThenGoesOn) {
    for (auto outage : {flight_harness::receiver::no_fix, flight_harness::receiver::silent}) {
        flight_harness h;
        fly_out_north(h);
        until_returning(h, 4000);
        h.gps = outage;
        h.passes.clear();
        h.run(3000);
        double east = h.v.east, north = h.v.north;
        h.run(5000);
        EXPECT_TRUE(position_lost(h.s.gps.gate));
        EXPECT_LT(std::hypot(h.v.east - east, h.v.north - north), 2.0);  // it stayed where it was
        EXPECT_TRUE(std::all_of(h.passes.end() - 40, h.passes.end(), hover));
        EXPECT_EQ(h.s.rc.disc_state, disc_step::returning);
        h.gps = flight_harness::receiver::fix;
        ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::landing; }));
        h.run(3000);
        EXPECT_GE(h.find_record("GPSL,1,"), 0);
        EXPECT_GE(h.find_record("GPSL,0,"), 0);
        EXPECT_EQ(h.find_record("GPSL,LAND"), -1);
        EXPECT_GE(h.find_record("DISC,LAND,DIS?,"), 0);
        EXPECT_LT(h.distance_from_start(), 5.0);
        EXPECT_FALSE(h.v.flying);
    }
}

// A receiver that goes silent for good: 15 s after the position was lost the vehicle
// lands where it is, for the reason of its own.
TEST(LostPosition, ASilentReceiverLandsWhereItIsAfterFifteenSeconds) {
    flight_harness h;
    fly_out_north(h);
    until_returning(h, 4000);
    h.gps = flight_harness::receiver::silent;
    uint32_t silent_at = h.s.frame.now_ms;
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::landing; }, 60000));
    uint32_t landed_after = h.s.frame.now_ms - silent_at;
    EXPECT_GE(landed_after, 18000u);  // 3 s to lost, 15 s lost
    EXPECT_LE(landed_after, 18700u);
    EXPECT_GE(h.find_record("GPSL,LAND,15."), 0);
    EXPECT_EQ(failsafe_reason_of(h.s.rc), failsafe_reason::position_lost);
    EXPECT_EQ(h.s.rc.disc_mode, flight_mode::land);
    EXPECT_FALSE(autopilot_has_target(h.s.autopilot));
    EXPECT_GT(h.distance_from_start(), 20.0);  // where it was, not at home
}

// Mode '3' flying to the take-off point loses its fix: it hovers, and lands after 15 s.
// The sentences without a fix never become a position (no steering to 0, 0).
TEST(LostPosition, ModeThreeHoversThenLands) {
    flight_harness h;
    h.take_off();
    h.fly("0,-500,0,0", 8000);
    h.line("RX,3,0,0,0,0");
    h.run(3000);
    h.gps = flight_harness::receiver::no_fix;
    h.passes.clear();
    vec2 before = h.s.gps.position_sample.position;
    ASSERT_TRUE(h.run_until([&] { return disconnection_active(h.s.rc); }, 30000));
    EXPECT_EQ(failsafe_reason_of(h.s.rc), failsafe_reason::position_lost);
    EXPECT_EQ(h.s.rc.disc_state, disc_step::landing);
    EXPECT_EQ(h.s.gps.position_sample.position.x, before.x);
    EXPECT_EQ(h.s.gps.position_sample.position.y, before.y);
    EXPECT_EQ(h.s.gps.fix_level, 1);
    // Hovering from 3 s after the last sample until the landing.
    EXPECT_TRUE(std::all_of(h.passes.begin() + 35, h.passes.end() - 1, hover));
}

// A 40 m jump for 6 s during the return: refused, never steered by, no guard fires;
// the vehicle stays near its way home and lands there.
TEST(GpsJump, AJumpDuringTheReturnIsNotChased) {
    flight_harness h;
    fly_out_north(h);
    until_returning(h, 3000);
    double worst = 0.0;
    auto off_the_way = [&] { return std::fabs(h.v.east); };  // the way home runs along north
    h.gps_jump = {40.0, 0.0};
    for (int i = 0; i < 60; i++) {
        h.pass();
        worst = std::max(worst, off_the_way());
    }
    h.gps_jump = {0.0, 0.0};
    ASSERT_TRUE(h.run_until([&] {
        worst = std::max(worst, off_the_way());
        return h.s.rc.disc_state == disc_step::landing;
    }));
    EXPECT_LT(worst, 5.0);
    EXPECT_GE(h.find_record("GATE,OUT,"), 0);
    EXPECT_GE(h.find_record("GATE,IN,"), 0);
    EXPECT_EQ(h.find_record("RGRD,"), -1);
    EXPECT_GE(h.find_record("DISC,LAND,DIS?,"), 0);
    EXPECT_LT(h.distance_from_start(), 5.0);
}

// The vehicle pushed 3 m off the point during the descent: the descent pauses, the
// autopilot steers back, and the descent goes on once the distance is below 2 m.
TEST(Descent, PausesWhileTheVehicleIsTwoMetresOrMoreFromThePoint) {
    flight_harness h;
    fly_out_north(h);
    h.line("RX,D");
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::descending; }));
    h.run(1000);
    h.passes.clear();
    for (int i = 0; i < 3; i++) {
        h.v.v_east = 10.0;  // carried off east, its own speed showing it
        h.pass();
    }
    int paused = 0, descended_far = 0;
    for (int i = 0; i < 600 && h.s.rc.disc_state == disc_step::descending; i++) {
        h.pass();
        auto c = pcmd_of(h.passes.back().commands);
        if (c.size() != 5 || h.passes.back().disc_state != disc_step::descending) continue;
        bool far = !(h.s.gps.position_sample.takeoff_distance < 2.0);
        paused += c[3] == 0;
        descended_far += c[3] == descent && far;
    }
    EXPECT_GT(paused, 3);
    EXPECT_EQ(descended_far, 0);
    ASSERT_NE(h.s.rc.disc_state, disc_step::descending);
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::landing; }));
    ASSERT_GE(h.find_record("DISC,LAND,DIS?,"), 0);
    const std::string d = h.records()[static_cast<size_t>(h.find_record("DISC,LAND,DIS?,"))];
    EXPECT_LT(std::stod(d.substr(15)), 2.5) << d;
}

// With the compass 30 degrees off, the estimate learned on the way out corrects the
// heading: the return flies its line within a few metres.
TEST(CompassError, IsLearnedOnTheWayOutAndTheLineIsFlown) {
    flight_harness h;
    h.compass_error = 30.0;
    fly_out_north(h);
    EXPECT_NEAR(h.s.autopilot.heading_error.estimate * 180.0 / 3.141592653589793, -30.0, 4.0);
    EXPECT_GE(h.find_record("HDGE,"), 0);
    h.line("RX,D");
    double worst = 0.0;
    ASSERT_TRUE(h.run_until([&] {
        if (h.s.rc.disc_state == disc_step::returning) worst = std::max(worst, std::fabs(h.v.east));
        return h.s.rc.disc_state == disc_step::landing;
    }));
    EXPECT_LT(worst, 6.0);
    EXPECT_LT(h.distance_from_start(), 5.0);
}

// A jump while the vehicle stands on the ground: the take-off point is the last
// accepted sample; with the position lost by then, there is none.
TEST(TakeOffPoint, IsTakenOnlyFromAnAcceptedSample) {
    for (uint32_t jumped_ms : {1000u, 5000u}) {
        flight_harness h;
        h.run(1500);
        h.gps_jump = {40.0, 0.0};
        h.run(jumped_ms);
        h.line("RX,1,0,0,0,0");
        h.run(1000);
        ASSERT_TRUE(h.v.flying);
        EXPECT_GE(h.find_record("GATE,OUT,"), 0);
        if (jumped_ms < position_lost_after_ms) {
            ASSERT_TRUE(point_is_valid(h.s.geo.takeoff_point));
            vec2 d = geo_vector_between(h.s.geo, h.position(), h.s.geo.takeoff_point.position);
            EXPECT_LT(vec2_length(d), 0.5);
        } else {
            EXPECT_FALSE(point_is_valid(h.s.geo.takeoff_point));
        }
    }
}

}  // namespace
