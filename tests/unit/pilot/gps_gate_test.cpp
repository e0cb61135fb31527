// GPS samples that cannot be trusted: a sentence without a fix is no position, the gate
// refuses samples that could not have been flown and takes honest noisy ones, a
// position without accepted samples for 3 s is lost, and the heading error is learned
// from the GPS track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "autopilot/autopilot_state.h"
#include "autopilot/heading_error.h"
#include "gps/position_gate.h"
#include "gps/position_source.h"
#include "tests/unit/pilot/gps_test_support.h"

namespace {

constexpr double degree = 0.017453292519943295;

// NMEA in use with a good fix: the sentences of a receiver that then loses it.
TEST(GpsFix, ASentenceWithoutAFixLowersTheLevelAndIsNoPosition) {
    struct row {
        const char* name;
        std::string line;
    };
    const row rows[] = {
        {"GGA quality 0", with_field(with_field(gga_example, 6, "0"), 1, "123520")},
        {"RMC status V", with_field(rmc_example, 2, "V")},
        {"GGA with 4 satellites", with_field(with_field(gga_example, 7, "04"), 1, "123520")},
        {"GGA with hdop 6", with_field(with_field(gga_example, 8, "6.0"), 1, "123520")},
    };
    for (const auto& r : rows) {
        gps_harness h;
        gps_state& gps = h.s.gps;
        gps.nmea_source.first_fix_ms = 1;
        auto pass = [&](uint32_t now) {
            h.at(now);
            select_position_source(gps, h.s.bridge, h.s.log, h.s.geo, {0.0, 0.0}, now);
        };
        for (uint32_t t = 1000; t <= 1400; t += 200) {
            h.at(t);
            h.nmea(gga_example.c_str());
            pass(t + 1);
        }
        ASSERT_EQ(gps.fix_level, 2) << r.name;
        position_sample_record before = gps.position_sample;
        h.at(1600);
        h.nmea(r.line.c_str());
        pass(1601);
        EXPECT_EQ(gps.fix_level, 1) << r.name;
        EXPECT_EQ(gps.position_sample.sample_time, before.sample_time) << r.name;
        EXPECT_EQ(gps.position_sample.position.x, before.position.x) << r.name;
        EXPECT_EQ(gps.position_sample.position.y, before.position.y) << r.name;
        EXPECT_EQ(gps.current_source, source_choice::nmea) << r.name;
        h.at(1800);
        h.nmea(gga_example.c_str());  // the fix is back
        pass(1801);
        EXPECT_EQ(gps.fix_level, 2) << r.name;
        EXPECT_EQ(gps.position_sample.sample_time, 1801u) << r.name;
    }
}

// A vehicle flying a course of turns and speed changes, its GPS samples and passes.
struct gate_course {
    gps_harness h;
    geo_state& geo = h.s.geo;
    position_gate_state& g = h.s.gps.gate;
    std::mt19937 rng;
    double east = 0.0, north = 0.0, v_east = 0.0, v_north = 0.0;
    vec2 error{0.0, 0.0};  // the receiver's wandering error, within +-2.5 m
    int refused = 0;

    explicit gate_course(unsigned seed) : rng(seed) {}

    vec2 sample_position(double jump_east = 0.0) {
        std::uniform_real_distribution<double> step(-0.4, 0.4);
        error.x = std::clamp(error.x + step(rng), -2.5, 2.5);
        error.y = std::clamp(error.y + step(rng), -2.5, 2.5);
        return vec2{11.5 + (east + error.x + jump_east) / geo.metres_per_degree.x,
                    48.1 + (north + error.y) / geo.metres_per_degree.y};
    }
};

// The vehicle's speed turns slowly and changes up to the given speed (the wind's gusts
// and the pilot's sticks); its own speed reading is 10 % off and turned by the compass.
void fly_course(gate_course& c, uint32_t sample_ms, double top_speed, double compass_deg, uint32_t length_ms,
                double jump_east = 0.0, uint32_t jump_from = 0, uint32_t jump_ms = 0) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    double bearing = 0.0, speed = top_speed / 2;
    for (uint32_t t = 100; t <= length_ms; t += 100) {
        bearing += 0.05 * unit(c.rng);
        speed = std::clamp(speed + 0.3 * unit(c.rng), 0.0, top_speed);
        c.v_east = speed * std::sin(bearing);
        c.v_north = speed * std::cos(bearing);
        c.east += c.v_east * 0.1;
        c.north += c.v_north * 0.1;
        double seen = bearing + compass_deg * degree;
        vec2 reading{1.1 * speed * std::sin(seen), 1.1 * speed * std::cos(seen)};
        position_gate_carry(c.g, reading, t);
        if (t % sample_ms == 0) {
            bool jumped = t >= jump_from && t < jump_from + jump_ms;
            if (!position_gate_admit(c.g, c.h.s.log, c.geo, c.sample_position(jumped ? jump_east : 0.0), t))
                c.refused++;
        }
    }
}

// An honest receiver at 1 to 5 Hz with +-2.5 m of error: never refused, at the speeds
// that wind of 0 to 8 m/s and the pilot give, even with the compass 30 degrees off.
TEST(PositionGate, AnHonestNoisyTrackIsNeverRefused) {
    for (uint32_t sample_ms : {200u, 500u, 1000u})
        for (double speed : {0.0, 4.0, 8.0, 14.0})
            for (double compass : {0.0, 30.0}) {
                gate_course c(sample_ms + static_cast<unsigned>(speed));
                fly_course(c, sample_ms, speed, compass, 600000);
                EXPECT_EQ(c.refused, 0) << sample_ms << " ms, " << speed << " m/s, compass " << compass;
                EXPECT_TRUE(c.h.records().empty());
            }
}

// A jump of 20 m or more, for 3 to 10 s: every sample of it is refused, with one record
// at its start and one when samples agree again, which are accepted.
TEST(PositionGate, JumpsAreRefusedUntilTheSamplesAgreeAgain) {
    struct row {
        double metres;
        uint32_t jump_ms;
        uint32_t sample_ms;
        double speed;
    };
    const row rows[] = {{20, 10000, 200, 0.0}, {20, 10000, 1000, 5.0}, {20, 3000, 200, 8.0},
                        {40, 6000, 200, 5.0},  {60, 4000, 1000, 5.0},  {60, 10000, 500, 2.0}};
    for (const auto& r : rows) {
        gate_course c(7);
        fly_course(c, r.sample_ms, r.speed, 0.0, 60000, r.metres, 20000, r.jump_ms);
        auto records = c.h.records();
        EXPECT_EQ(c.refused, static_cast<int>(r.jump_ms / r.sample_ms)) << r.metres << " m " << r.jump_ms << " ms";
        ASSERT_EQ(records.size(), 2u) << r.metres << " m " << r.jump_ms << " ms";
        EXPECT_EQ(records[0].rfind("GATE,OUT,", 0), 0u) << records[0];
        EXPECT_EQ(records[1].rfind("GATE,IN," + std::to_string(c.refused) + ",", 0), 0u) << records[1];
    }
}

// The gate widens slowly while nothing is accepted: a position that really moved is
// believed again in the end, and an honest sample after a long outage too.
TEST(PositionGate, TheGateGrowsWithTimeAndSpeed) {
    EXPECT_EQ(position_gate_width(0.0, 0.0), 8.0);
    EXPECT_LT(position_gate_width(0.2, 5.0), position_gate_width(1.0, 5.0));
    EXPECT_LT(position_gate_width(1.0, 2.0), position_gate_width(1.0, 8.0));
    EXPECT_LT(position_gate_width(10.0, 5.0), 15.0);  // a 20 m jump stays out for 10 s
    EXPECT_GT(position_gate_width(60.0, 0.0), 20.0);
}

// No sample accepted for 3 s: lost, logged once each way; 15 s after that the failsafe
// is asked to land, but only while the vehicle flies by the position.
TEST(PositionLost, LostAfterThreeSecondsAndLandingAfterFifteenMore) {
    gps_harness h;
    gps_state& gps = h.s.gps;
    auto accept = [&](uint32_t now) {
        ASSERT_TRUE(position_gate_admit(gps.gate, h.s.log, h.s.geo, vec2{11.5, 48.1}, now));
    };
    position_lost_step(gps, h.s.log, 500);
    EXPECT_TRUE(position_lost(gps.gate));  // none yet: lost, without a record
    EXPECT_TRUE(h.records().empty());
    accept(1000);
    position_lost_step(gps, h.s.log, 1000);
    EXPECT_FALSE(position_lost(gps.gate));
    gps.fix_level = 1;
    position_lost_step(gps, h.s.log, 3999);
    EXPECT_FALSE(position_lost(gps.gate));
    position_lost_step(gps, h.s.log, 4000);
    EXPECT_TRUE(position_lost(gps.gate));
    EXPECT_EQ(h.records(), std::vector<std::string>{"GPSL,1,1"});
    EXPECT_EQ(position_lost_for_ms(gps.gate, 18999), 14999u);
    EXPECT_EQ(position_lost_request(gps.gate, h.s.log, true, 18999).ask, failsafe_ask::none);
    EXPECT_EQ(position_lost_request(gps.gate, h.s.log, false, 19000).ask, failsafe_ask::none);
    failsafe_request land = position_lost_request(gps.gate, h.s.log, true, 19000);
    EXPECT_EQ(land.ask, failsafe_ask::land_now);
    EXPECT_EQ(land.reason, failsafe_reason::position_lost);
    EXPECT_EQ(h.records().back(), "GPSL,LAND,15.0");
    accept(20000);
    position_lost_step(gps, h.s.log, 20000);
    EXPECT_FALSE(position_lost(gps.gate));
    EXPECT_EQ(h.records().back(), "GPSL,0,16.0");
}

// A vehicle flying straight and in turns at 5 m/s with the compass off by a constant
// angle: the estimate converges on it (negated: it corrects the heading), logged in
// steps of 5 degrees, at most 60 degrees, and starts again at each take-off.
TEST(HeadingError, TheEstimateConvergesOnAConstantCompassError) {
    for (double compass : {30.0, -12.0, 80.0}) {
        gps_harness h;
        heading_error_state e{};
        position_sample_record sample{};
        double east = 0.0, north = 0.0, bearing = 1.0;
        auto fly = [&](uint32_t from, uint32_t to, bool airborne) {
            for (uint32_t t = from; t < to; t += 100) {
                bearing += 0.01;  // a slow turn
                double ve = 5.0 * std::sin(bearing), vn = 5.0 * std::cos(bearing);
                east += ve * 0.1;
                north += vn * 0.1;
                // The body speeds for a nose along the track; the compass reads it off.
                vehicle_motion reported{bearing + compass * degree, {5.0, 0.0}};
                if (t % 200 == 0) {
                    sample.sample_time = t;
                    sample.position = vec2{11.5 + east / h.s.geo.metres_per_degree.x,
                                           48.1 + north / h.s.geo.metres_per_degree.y};
                }
                heading_error_step(e, h.s.log, h.s.geo, sample,
                                   ground_velocity(reported.body_velocity, reported.heading), airborne, t);
            }
        };
        fly(100, 1000, false);
        fly(1000, 90000, true);
        double expected = -std::clamp(compass, -60.0, 60.0);
        EXPECT_NEAR(e.estimate / degree, expected, 1.0) << compass;
        vehicle_motion corrected = heading_corrected(e, {1.0 + compass * degree, {5.0, 0.0}});
        vec2 turned = heading_corrected_velocity(e, ground_velocity({5.0, 0.0}, 1.0 + compass * degree));
        vec2 expected_velocity = ground_velocity({5.0, 0.0}, corrected.heading);
        EXPECT_NEAR(turned.x, expected_velocity.x, 1e-9);
        EXPECT_NEAR(turned.y, expected_velocity.y, 1e-9);
        if (std::fabs(compass) <= 60.0) {
            EXPECT_NEAR(corrected.heading, 1.0, 1.0 * degree) << compass;
        }
        auto records = h.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().rfind("HDGE,", 0), 0u);
        EXPECT_NEAR(std::stod(records.back().substr(5)), expected, 5.0) << compass;
        fly(90000, 91000, false);  // landed
        fly(91000, 91500, true);   // and up again
        EXPECT_EQ(e.estimate, 0.0);
        EXPECT_EQ(h.records().back(), "HDGE,0.0");
    }
}

// Slower than 2 m/s, nothing is learned.
TEST(HeadingError, NothingIsLearnedAtLowSpeed) {
    gps_harness h;
    heading_error_state e{};
    position_sample_record sample{};
    double north = 0.0;
    for (uint32_t t = 100; t < 60000; t += 100) {
        north += 0.15;
        if (t % 200 == 0) sample = {t, 0, vec2{11.5, 48.1 + north / h.s.geo.metres_per_degree.y}, {}, 0.0};
        heading_error_step(e, h.s.log, h.s.geo, sample, ground_velocity({1.5, 0.0}, 0.5), true, t);
    }
    EXPECT_EQ(e.estimate, 0.0);
    EXPECT_TRUE(h.records().empty());
}

}  // namespace
