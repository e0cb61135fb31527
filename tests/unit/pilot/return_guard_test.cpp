// The return flight's guards: the distance growing for 15 s in a row, 30 m beyond the
// distance at the alarm, the time limit, and at most two flights back after the first;
// each lands where the vehicle is, with its reason as an RGRD record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autopilot/target.h"
#include "rc/return_guard.h"
#include "tests/unit/pilot/flight_fixture.h"

namespace {

TEST(ReturnGuard, DistanceGrowingAtEachSecondForFifteenSecondsStopsTheReturn) {
    return_guard_state g{};
    return_guard_arm(g, 80.0);
    return_guard_attempt(g, 1000);
    uint32_t t = 1000;
    double d = 80.0;
    EXPECT_EQ(return_guard_check(g, t, d), return_stop::none);
    // Closing in for a while, then 14 seconds of growth, then one second closer again.
    for (int i = 0; i < 5; i++) EXPECT_EQ(return_guard_check(g, t += 1000, d -= 2.0), return_stop::none);
    for (int i = 0; i < 14; i++) EXPECT_EQ(return_guard_check(g, t += 1000, d += 0.3), return_stop::none) << i;
    EXPECT_EQ(return_guard_check(g, t += 1000, d += 0.15), return_stop::none);  // too little: the run ends
    for (int i = 0; i < 14; i++) EXPECT_EQ(return_guard_check(g, t += 1000, d += 0.3), return_stop::none) << i;
    // Passes between the comparisons change nothing.
    EXPECT_EQ(return_guard_check(g, t + 500, d + 5.0), return_stop::none);
    EXPECT_EQ(return_guard_check(g, t += 1000, d += 0.3), return_stop::growing);
}

TEST(ReturnGuard, ThirtyMetresBeyondTheAlarmsDistanceStopsItAtOnce) {
    return_guard_state g{};
    return_guard_arm(g, 62.0);
    EXPECT_EQ(return_guard_check(g, 5000, 92.0), return_stop::none);
    EXPECT_EQ(return_guard_check(g, 5066, 92.1), return_stop::away);
}

// Distance at the alarm at 0.5 m/s plus a minute, from the first climb, retries included.
TEST(ReturnGuard, TheTimeLimitCountsFromTheFirstClimb) {
    const std::pair<double, uint32_t> rows[] = {{100.0, 260000}, {10.0, 80000}, {0.0, 60000}, {-1.0, 60000}};
    for (auto [d, limit] : rows) {
        return_guard_state g{};
        return_guard_arm(g, d);
        EXPECT_EQ(return_time_limit_ms(g), limit) << d;
    }
    return_guard_state g{};
    return_guard_arm(g, 100.0);
    EXPECT_EQ(return_guard_check(g, 900000, 50.0), return_stop::none);  // no climb yet
    return_guard_attempt(g, 10000);
    return_guard_attempt(g, 200000);  // a retry keeps the first start
    EXPECT_EQ(g.return_started_ms, 10000u);
    EXPECT_EQ(return_guard_check(g, 270000, 50.0), return_stop::none);
    EXPECT_EQ(return_guard_check(g, 270001, 50.0), return_stop::overtime);
    EXPECT_EQ(g.attempts, 2);
}

void out_and_away(flight_harness& h, double north_stick = -0.5) {
    h.take_off();
    h.fly("0," + std::to_string(static_cast<int>(north_stick * 1000)) + ",400,0", 16000);
    ASSERT_GT(h.s.gps.position_sample.takeoff_distance, 60.0);
}

template <typename F>
void until_state(flight_harness& h, disc_step state, F&& also) {
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == state && also(); })) << static_cast<int>(state);
}

std::vector<std::string> guard_records(const flight_harness& h) {
    std::vector<std::string> out;
    for (const auto& r : h.records())
        if (r.rfind("RGRD,", 0) == 0) out.push_back(r);
    return out;
}

// The vehicle carried off on the way home (a gust the steering cannot hold): the
// procedure lands at once, says why, and lets go of the target.
TEST(ReturnGuard, AVehicleCarriedAwayDuringTheReturnLandsWhereItIs) {
    flight_harness h;
    out_and_away(h);
    double at_alarm = h.s.gps.position_sample.takeoff_distance;
    h.line("RX,D");
    until_state(h, disc_step::returning, [] { return true; });
    h.run(1000);
    for (int i = 0; i < 10; i++) {  // carried 40 m north in a second, its own speed showing it
        h.v.v_north = 40.0;
        h.pass();
    }
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::landing; }, 2000));
    auto r = guard_records(h);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("RGRD,AWAY,", 0), 0u) << r[0];
    EXPECT_GT(std::stod(r[0].substr(10)), at_alarm + 30.0) << r[0];
    EXPECT_EQ(h.s.rc.disc_mode, flight_mode::land);
    EXPECT_EQ(h.s.autopilot.autopilot_flags & target_set_bit, 0u);
    EXPECT_EQ(h.find_record("DISC,LAND"), -1);
}

// A vehicle that cannot make way drifts away slowly: after 15 s of growth it lands.
TEST(ReturnGuard, ASlowDriftAwayLandsAfterFifteenSeconds) {
    flight_harness h;
    out_and_away(h);
    h.line("RX,D");
    until_state(h, disc_step::returning, [] { return true; });
    uint32_t start = h.s.frame.now_ms;
    // A wind that carries the vehicle 1 m/s further north than it can fly.
    ASSERT_TRUE(h.run_until(
        [&] {
            h.v.north += 1.0 * 0.1 + std::max(0.0, -h.v.v_north) * 0.1;
            return h.s.rc.disc_state == disc_step::landing;
        },
        30000));
    auto r = guard_records(h);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("RGRD,GROW,", 0), 0u) << r[0];
    uint32_t took = h.s.frame.now_ms - start;
    EXPECT_GE(took, 15000u);
    EXPECT_LE(took, 17500u);
}

// A return that never gets anywhere (the target was dropped, or no way against the
// wind without the distance growing) lands at its time limit.
TEST(ReturnGuard, AReturnThatLastsTooLongLandsAtItsTimeLimit) {
    flight_harness h;
    out_and_away(h);
    double at_alarm = h.s.gps.position_sample.takeoff_distance;
    h.line("RX,D");
    until_state(h, disc_step::returning, [] { return true; });
    uint32_t started = h.s.rc.return_guard.return_started_ms;
    set_target(h.s.autopilot, h.s.geo, h.s.log, nullptr);  // the autopilot drops the target: mode '3' only hovers
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::landing; }, 400000));
    uint32_t limit = static_cast<uint32_t>(at_alarm / 0.5 * 1000.0) + 60000u;
    EXPECT_NEAR(static_cast<double>(h.s.frame.now_ms - started), static_cast<double>(limit), 1500.0);
    auto r = guard_records(h);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("RGRD,TIME,", 0), 0u) << r[0];
}

// Each landing decision finds the vehicle pushed 15 m off home: it flies back twice
// more, then lands with the record of the attempts.
TEST(ReturnGuard, AtMostTwoFlightsBackAfterTheFirst) {
    flight_harness h;
    out_and_away(h);
    h.line("RX,D");
    int pushes = 0;
    int pushed_passes = 0;
    disc_step previous = disc_step::entry;
    ASSERT_TRUE(h.run_until(
        [&] {
            disc_step state = h.s.rc.disc_state;
            if (pushed_passes > 0) {
                h.v.v_east = 20.0;  // carried off east in the second before the decision
                pushed_passes--;
            }
            if (previous == disc_step::descending && state == disc_step::holding) {
                pushed_passes = 9;
                pushes++;
            }
            previous = state;
            return state == disc_step::landing;
        },
        600000));
    EXPECT_EQ(pushes, 3);
    EXPECT_EQ(h.count_records("DISC,ALRM,1"), 1);
    int climbs = 0;
    for (const auto& r : h.records()) climbs += r.rfind("STGT,", 0) == 0;
    EXPECT_EQ(climbs, 3);
    auto r = guard_records(h);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("RGRD,TRYS,3,", 0), 0u) << r[0];
    EXPECT_EQ(h.find_record("DISC,LAND"), -1);
}

// The wind estimate starts again with each procedure.
TEST(ReturnGuard, TheProcedureStartForgetsTheWindEstimate) {
    flight_harness h;
    out_and_away(h);
    h.s.autopilot.wind_estimate = {0.3, -0.2};
    h.line("RX,D");
    h.pass();
    EXPECT_EQ(h.s.autopilot.wind_estimate.x, 0.0);
    EXPECT_EQ(h.s.autopilot.wind_estimate.y, 0.0);
}

}  // namespace
