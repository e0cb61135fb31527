// Target steering: setting and cancelling the target, and the roll and pitch that
// mode '3' flies, with the velocity damping after arrival.
#include <gtest/gtest.h>

#include "autopilot/target.h"
#include "tests/unit/pilot/autopilot_fixture.h"

namespace {

using record_list = std::vector<std::string>;

// Points carry the longitude first, while STGT logs the latitude first, then the longitude and the
// local east and north metres. Flags left from an earlier target are dropped, and only the target
// flag remains.
TEST(SetTarget, APointBecomesALocalTargetWithAFiveMetreRadius) {
    autopilot_harness h;
    vec2_set(h.s.geo.local_origin, 11.5, 48.1);
    h.s.autopilot.autopilot_flags = steer_valid_bit | line_set_bit | filters_primed_bit;
    vec2 point{11.5, 48.1 + 100.0 / 110908.0};  // 100 m north of the origin
    size_t m = h.mark();
    set_target(h.s.autopilot, h.s.geo, h.s.log, &point);
    EXPECT_EQ(h.since(m), (record_list{"STGT,48.1009016,11.5000000,0.0,100.0"}));
    EXPECT_EQ(h.s.autopilot.autopilot_flags, target_set_bit);
    EXPECT_EQ(h.s.autopilot.target_radius, 5.0);
    EXPECT_EQ(h.state(), 0);

    vec2 west{11.5 - 250.0 / 92958.0, 48.1};
    // 250 m west is 250 / 92958 = 0.0026894 degrees, hence the longitude 11.4973106 and a negative
    // east value.
    set_target(h.s.autopilot, h.s.geo, h.s.log, &west);
    EXPECT_EQ(h.records().back(), "STGT,48.1000000,11.4973106,-250.0,0.0");
}

TEST(SetTarget, NoneWhileIdleOnlyClearsTheFlags) {
    autopilot_harness h;
    autopilot_state& ap = h.s.autopilot;
    ap.autopilot_flags = steer_valid_bit | target_set_bit | line_set_bit | filters_primed_bit;
    vec2_set(ap.target, 3.0, 4.0);
    size_t m = h.mark();
    set_target(h.s.autopilot, h.s.geo, h.s.log, nullptr);
    EXPECT_EQ(h.since(m), record_list{});
    EXPECT_EQ(ap.autopilot_flags, 0u);
    // The coordinates stay as they were; only the flag tells whether there is a target.
    EXPECT_EQ(ap.target.x, 3.0);
    EXPECT_EQ(h.state(), 0);
}

TEST(SetTarget, ABusySequencerIsToldToReset) {
    // Every state but 0 counts as busy, even a number such as 42. A reset already asked for (-1)
    // stays asked for.
    for (int busy : {1, 4, 6, 7, -1, 42}) {
        autopilot_harness h;
        h.s.autopilot.sequencer_state = static_cast<sequencer_phase>(busy);
        h.s.autopilot.autopilot_flags = steer_valid_bit;
        set_target(h.s.autopilot, h.s.geo, h.s.log, nullptr);
        EXPECT_EQ(h.state(), -1) << busy;
        EXPECT_EQ(h.s.autopilot.autopilot_flags, 0u) << busy;
    }
}

TEST(Mode3, WithoutValidSteeringItFliesAsModeOneWithLevelSticks) {
    autopilot_harness h;
    h.s.autopilot.steer_command = {0.5, 1.0};  // left over, not valid
    mode3_values v = h.mode3();
    EXPECT_FALSE(v.steering);
    EXPECT_EQ(v.roll, 0.0f);
    EXPECT_EQ(v.pitch, 0.0f);
}

// Roll right and pitch forward (negative) towards the bearing relative to the nose.
TEST(Mode3, TheSteeringCommandBecomesRollAndPitch) {
    // With the bearing relative to the nose, b = bearing - heading, roll is length * sin(b) and
    // pitch is -length * cos(b), each limited to full stick. The last row has b = -6: sin gives
    // 0.2794 and cos 0.9602, so 0.5 yields 0.1397 and -0.4801.
    const struct {
        double length, bearing, heading;
        float roll, pitch;
    } rows[] = {
        {0.5, 0.0, 0.0, 0.0f, -0.5f},
        {0.5, 1.5707963267948966, 0.0, 0.5f, -3.061617e-17f},  // to the right
        {0.25, 0.0, 1.5707963267948966, -0.25f, -1.5308085e-17f},
        {1.7, 0.0, 0.0, 0.0f, -1.0f},                                  // full stick
        {-3.0, 0.0, 0.0, 0.0f, 1.0f},
        {0.5, -3.0, 3.0, 0.13970774909946293f, -0.48008514332518305f},  // -6 rad, unwrapped
    };
    for (const auto& r : rows) {
        autopilot_harness h;
        h.s.autopilot.autopilot_flags = steer_valid_bit;
        h.s.autopilot.steer_command = {r.length, r.bearing};
        h.s.navdata.vehicle_heading = r.heading;
        mode3_values v = h.mode3();
        EXPECT_TRUE(v.steering) << r.length;
        EXPECT_FLOAT_EQ(v.roll, r.roll) << r.length << " " << r.bearing;
        // EXPECT_FLOAT_EQ allows four units in the last place, so a tiny expected value such as
        // -3.06e-17 is not met by a plain zero.
        EXPECT_FLOAT_EQ(v.pitch, r.pitch) << r.length << " " << r.bearing;
    }
}

}  // namespace
