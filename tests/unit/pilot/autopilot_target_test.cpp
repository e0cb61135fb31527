// Target steering: setting and cancelling the target, and the roll and pitch that
// mode '3' flies, with the velocity damping after arrival.
#include <gtest/gtest.h>

#include "autopilot/target.h"
#include "tests/unit/pilot/autopilot_fixture.h"

namespace {

using record_list = std::vector<std::string>;

TEST(SetTarget, APointBecomesALocalTargetWithAFiveMetreRadius) {
    autopilot_harness h;
    vec2_set(h.s.geo.local_origin, 11.5, 48.1);
    h.s.autopilot.autopilot_flags = steer_valid_bit | line_set_bit | filters_primed_bit;
    vec2 point{11.5, 48.1 + 100.0 / 110908.0};  // 100 m north of the origin
    size_t m = h.mark();
    set_target(h.s, &point);
    EXPECT_EQ(h.since(m), (record_list{"STGT,48.1009016,11.5000000,0.0,100.0"}));
    EXPECT_EQ(h.s.autopilot.autopilot_flags, target_set_bit);
    EXPECT_EQ(h.s.autopilot.target_radius, 5.0);
    EXPECT_EQ(h.state(), 0);

    vec2 west{11.5 - 250.0 / 92958.0, 48.1};
    set_target(h.s, &west);
    EXPECT_EQ(h.records().back(), "STGT,48.1000000,11.4973106,-250.0,0.0");
}

TEST(SetTarget, NoneWhileIdleOnlyClearsTheFlags) {
    autopilot_harness h;
    autopilot_state& ap = h.s.autopilot;
    ap.autopilot_flags = steer_valid_bit | target_set_bit | line_set_bit | filters_primed_bit;
    vec2_set(ap.target, 3.0, 4.0);
    size_t m = h.mark();
    set_target(h.s, nullptr);
    EXPECT_EQ(h.since(m), record_list{});
    EXPECT_EQ(ap.autopilot_flags, 0u);
    EXPECT_EQ(ap.target.x, 3.0);
    EXPECT_EQ(h.state(), 0);
}

TEST(SetTarget, ABusySequencerIsToldToReset) {
    for (int busy : {1, 4, 6, 7, -1, 42}) {
        autopilot_harness h;
        h.s.autopilot.sequencer_state = busy;
        h.s.autopilot.autopilot_flags = steer_valid_bit;
        set_target(h.s, nullptr);
        EXPECT_EQ(h.state(), -1) << busy;
        EXPECT_EQ(h.s.autopilot.autopilot_flags, 0u) << busy;
    }
}

TEST(Mode3, WithoutValidSteeringItFliesAsModeOneWithLevelSticks) {
    autopilot_harness h;
    h.s.autopilot.steer_command = {0.5, 1.0};  // left over, not valid
    h.s.autopilot.damping_state = 1;
    mode3_values v = mode3_sticks(h.s);
    EXPECT_EQ(v.mode, '1');
    EXPECT_EQ(v.roll, 0.0f);
    EXPECT_EQ(v.pitch, 0.0f);
    EXPECT_EQ(h.s.autopilot.damping_state, 1);  // the damping waits for valid steering
}

// Roll right and pitch forward (negative) towards the bearing relative to the nose.
TEST(Mode3, TheSteeringCommandBecomesRollAndPitch) {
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
        mode3_values v = mode3_sticks(h.s);
        EXPECT_EQ(v.mode, '3') << r.length;
        EXPECT_FLOAT_EQ(v.roll, r.roll) << r.length << " " << r.bearing;
        EXPECT_FLOAT_EQ(v.pitch, r.pitch) << r.length << " " << r.bearing;
    }
}

// tilt factor 2: each term's goal is 0.5 per m/s, against forward speed on pitch and
// sideways speed on roll; the regulators' integral adds 0.001 x input / 15 per pass.
TEST(Mode3, TheFirstPassAfterArrivalStartsTheDampingWhichActsFromTheSecond) {
    autopilot_harness h;
    autopilot_state& ap = h.s.autopilot;
    ap.autopilot_flags = steer_valid_bit;
    ap.steer_command = {0.1, 0.0};
    ap.damping_state = 1;
    ap.damping_terms = {9.0, 9.0};
    h.s.navdata.body_velocity = {1.0, -0.5};

    mode3_values v = mode3_sticks(h.s);
    EXPECT_EQ(v.pitch, -0.1f);
    EXPECT_EQ(v.roll, 0.0f);
    EXPECT_EQ(ap.damping_state, 2);
    EXPECT_EQ(ap.damping_terms.pitch_term, 0.0);
    EXPECT_EQ(ap.pitch_regulator.kp, 1.0);

    v = mode3_sticks(h.s);
    double pitch_term = 0.5 + 0.001 * (0.5 * 0.06666666666666667);
    double roll_term = 0.25 + 0.001 * (0.25 * 0.06666666666666667);
    EXPECT_EQ(ap.damping_terms.pitch_term, pitch_term);
    EXPECT_EQ(ap.damping_terms.roll_term, roll_term);
    EXPECT_EQ(v.pitch, static_cast<float>(static_cast<double>(-0.1f) + pitch_term));
    EXPECT_EQ(v.roll, static_cast<float>(roll_term));
    EXPECT_EQ(v.mode, '3');

    // Standing still, the terms follow their goal of 0 back down.
    h.s.navdata.body_velocity = {0.0, 0.0};
    for (int i = 0; i < 3; i++) mode3_sticks(h.s);
    EXPECT_NEAR(ap.damping_terms.pitch_term, 0.0, 1e-4);
    EXPECT_NEAR(ap.damping_terms.roll_term, 0.0, 1e-4);
}

TEST(Mode3, NoDampingWhenOffOrUnknown) {
    for (int state : {0, 3, -1}) {
        autopilot_harness h;
        autopilot_state& ap = h.s.autopilot;
        ap.autopilot_flags = steer_valid_bit;
        ap.steer_command = {0.1, 0.0};
        ap.damping_state = state;
        ap.damping_terms = {0.5, 0.5};
        h.s.navdata.body_velocity = {2.0, 2.0};
        mode3_values v = mode3_sticks(h.s);
        EXPECT_EQ(v.pitch, -0.1f) << state;
        EXPECT_EQ(v.roll, 0.0f) << state;
        EXPECT_EQ(ap.damping_state, state);
    }
}

}  // namespace
