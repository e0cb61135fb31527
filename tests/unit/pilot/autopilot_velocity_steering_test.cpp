// Velocity steering: the speed wanted on the way to the target, the speed loop with its
// wind estimate that does not wind up, and what mode '3' sends in calm air.
#include <gtest/gtest.h>

#include <cmath>

#include "autopilot/velocity_steering.h"
#include "tests/unit/pilot/autopilot_fixture.h"

namespace {

constexpr double max_tilt = 0.5;  // radians for full stick

TEST(VelocitySteering, CruisesAtFiveMetresPerSecondAndSlowsBeforeTheTarget) {
    const std::pair<double, double> rows[] = {
        {200.0, 5.0}, {20.0, 5.0}, {10.0, std::sqrt(20.0)}, {4.0, 1.8}, {2.0, 0.6},
        {1.0, 0.0}, {0.5, 0.0}, {0.0, 0.0}, {-1.0, 0.0},  // within a metre the hold does not chase the GPS
    };
    for (auto [d, v] : rows) EXPECT_NEAR(goal_speed(d), v, 1e-9) << d;
    // A vehicle flying the speed wanted can stop within the hold radius: each speed is
    // at most that of braking at 1 m/s^2 to a stop at the target.
    for (double d = 0.0; d < 30.0; d += 0.25) EXPECT_LE(goal_speed(d), std::sqrt(2.0 * d) + 1e-12) << d;
}

// Against a steady error the estimate grows until the command reaches full tilt, then
// stops growing; once the error turns, it comes back at once, not after unwinding.
TEST(VelocitySteering, TheWindEstimateDoesNotWindUpAtTheTiltLimit) {
    autopilot_state ap{};
    velocity_loop_input in{{0.0, 5.0}, {0.0, 0.0}, 0.1, max_tilt};
    vec2 command{};
    for (int i = 0; i < 2000; i++) command = velocity_loop_step(ap, in);  // 200 s of head wind
    EXPECT_NEAR(vec2_length(command), 1.0, 0.03);  // at the limit
    EXPECT_NEAR(command.x, 0.0, 1e-12);
    // Proportional part 0.08 / 0.5 x 5 = 0.8: the estimate stopped near 0.2, far from its limit.
    EXPECT_LT(ap.wind_estimate.y, 0.25);
    EXPECT_GT(ap.wind_estimate.y, 0.15);
    EXPECT_NEAR(ap.wind_estimate.x, 0.0, 1e-12);

    in.goal = {0.0, 0.0};
    in.velocity = {0.0, 1.0};  // now too fast: the command turns back within a step
    command = velocity_loop_step(ap, in);
    EXPECT_LT(command.y, 0.1);
}

TEST(VelocitySteering, TheEstimateLearnsASteadyWindAndIsLimitedToFullTilt) {
    autopilot_state ap{};
    // Speed error 1 m/s for 10 s: 0.03 rad per m/s and second over 0.5 rad = 0.6.
    velocity_loop_input in{{1.0, 0.0}, {0.0, 0.0}, 0.1, max_tilt};
    for (int i = 0; i < 100; i++) velocity_loop_step(ap, in);
    EXPECT_NEAR(ap.wind_estimate.x, 0.6, 1e-9);
    // Reached, the speed error is 0 and the estimate alone holds the vehicle against the wind.
    in.velocity = in.goal;
    vec2 command = velocity_loop_step(ap, in);
    EXPECT_NEAR(command.x, 0.6, 1e-9);
    wind_estimate_reset(ap);
    EXPECT_EQ(ap.wind_estimate.x, 0.0);
    EXPECT_EQ(ap.steering_ms, 0u);
    // No step time, no integration.
    in.dt_s = 0.0;
    in.velocity = {0.0, 0.0};
    velocity_loop_step(ap, in);
    EXPECT_EQ(ap.wind_estimate.x, 0.0);
}

// In calm air a return along the line tilts forward along it with the roll near 0.
TEST(VelocitySteering, ModeThreeInCalmAirPitchesForwardAlongTheLine) {
    const double headings[] = {0.0, 1.2, -2.5};
    for (double heading : headings) {
        autopilot_harness h;
        h.s.navdata.vehicle_heading = heading;
        h.aim(0.0, 60.0);
        h.fly_to(0.0, 0.0);  // the line set-up
        h.fly_to(0.0, 0.0);  // deciding: line start
        h.fly_to(0.0, 0.0);  // following
        ASSERT_EQ(h.state(), 6);
        mode3_values v{};
        for (int i = 0; i < 3; i++) {
            h.at(h.s.frame.now_ms + 66);
            v = h.mode3();
        }
        EXPECT_TRUE(v.steering);
        // North is heading radians to the left of the nose.
        double alpha = -heading;
        double m = std::hypot(v.roll, v.pitch);
        EXPECT_GT(m, 0.5) << heading;
        EXPECT_NEAR(v.roll, std::sin(alpha) * m, 1e-5) << heading;
        EXPECT_NEAR(v.pitch, -std::cos(alpha) * m, 1e-5) << heading;
        EXPECT_NEAR(h.s.autopilot.steer_components.left, 0.0, 1e-9) << heading;
        EXPECT_GT(h.s.autopilot.steer_components.along, 0.5) << heading;
    }
}

// Off the line, the speed wanted points back towards it; the wind estimate carries over
// from one pass to the next at the piloting rate.
TEST(VelocitySteering, OffTheLineTheGoalLeadsBackToIt) {
    autopilot_harness h;
    h.aim(0.0, 60.0);
    h.fly_to(0.0, 0.0);
    h.fly_to(0.0, 0.0);
    h.fly_to(0.0, 0.0);
    h.fly_to(6.0, 20.0);  // 6 m right of the line
    ASSERT_EQ(h.state(), 6);
    const vec2& goal = h.s.autopilot.goal_velocity;
    EXPECT_NEAR(vec2_length(goal), 5.0, 1e-9);
    EXPECT_NEAR(goal.x, -0.3 * 6.0, 1e-9);  // back west at 0.3 m/s per metre
    EXPECT_GT(goal.y, 4.0);
}

}  // namespace
