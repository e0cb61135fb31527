// The speed loop behind the return flight and mode '3'. Positions come from GPS at 1 to
// 5 Hz; between two samples the position is carried on with the vehicle's own speed, so
// that the braking before the target does not wait for the next sample.
#include "autopilot/velocity_steering.h"

#include <cmath>

namespace {

constexpr double braking = 1.0;           // m/s^2: the speed wanted falls as sqrt(2 b d)
constexpr double position_gain = 0.6;     // 1/s: and at most this times the distance
constexpr double hold_dead_band = 1.0;    // m: less than the GPS error wanders, so the hold does not chase it
constexpr double line_gain = 0.3;         // 1/s: m/s back towards the line per metre off it
constexpr double speed_gain = 0.08;       // radians of tilt per m/s of speed error
constexpr double wind_gain = 0.03;        // radians of tilt per m/s of error and second
constexpr double wind_limit = 1.0;        // the estimate may reach the full tilt
constexpr double longest_step_s = 0.25;   // a longer gap integrates as this much
constexpr double longest_carry_s = 1.5;   // the position is carried on at most this long

// Shortens v to at most the length limit.
void limit_length(vec2& v, double limit) {
    double n = vec2_length(v);
    if (n > limit) vec2_scale(v, limit / n);
}

vec2 goal_velocity(const autopilot_state& ap, const vec2& position) {
    vec2 to_target = ap.target;
    vec2_sub(to_target, position);
    double d = vec2_length(to_target);
    double speed = goal_speed(d);
    vec2 goal{0.0, 0.0};
    if (ap.steering_goal == steer_goal::line) {
        // Back onto the line first, the rest of the speed along it.
        double cross = vec2_cross(to_target, ap.line_direction);  // positive left of the line
        double sideways = -line_gain * cross;
        if (sideways > speed) sideways = speed;
        if (sideways < -speed) sideways = -speed;
        double along = std::sqrt(speed * speed - sideways * sideways);
        if (vec2_dot(to_target, ap.line_direction) < 0.0) along = -along;  // passed: back to it
        vec2 left = ap.line_left;
        vec2_scale(left, sideways);
        goal = ap.line_direction;
        vec2_scale(goal, along);
        vec2_add(goal, left);
    } else if (d > 0.0) {
        goal = to_target;
        vec2_scale(goal, speed / d);
    }
    return goal;
}

}  // namespace

void steering_goal_set(autopilot_state& ap, steer_goal goal) {
    ap.steering_goal = goal;
    if (goal != steer_goal::none) ap.autopilot_flags |= steer_valid_bit;
}

void wind_estimate_reset(autopilot_state& ap) {
    vec2_clear(ap.wind_estimate);
    ap.steering_ms = 0;
}

double goal_speed(double distance_m) {
    if (!(distance_m > hold_dead_band)) return 0.0;
    double speed = std::sqrt(2.0 * braking * distance_m);
    double near = position_gain * (distance_m - hold_dead_band);
    if (speed > near) speed = near;
    return speed < cruise_speed ? speed : cruise_speed;
}

// Conditional integration: while the command is at its limit, the estimate does not
// grow further in the direction of the error, so it never winds up past what the
// vehicle can fly.
vec2 velocity_loop_step(autopilot_state& ap, const velocity_loop_input& in) {
    double per_radian = in.max_tilt > 0.0 ? 1.0 / in.max_tilt : 0.0;
    vec2 error = in.goal;
    vec2_sub(error, in.velocity);
    vec2 command = error;
    vec2_scale(command, speed_gain * per_radian);
    vec2 step = error;
    vec2_scale(step, wind_gain * per_radian * in.dt_s);
    vec2 wanted = command;
    vec2_add(wanted, ap.wind_estimate);
    vec2_add(wanted, step);
    bool saturated = vec2_length(wanted) > 1.0;
    if (!saturated || vec2_dot(step, wanted) < 0.0) {
        vec2_add(ap.wind_estimate, step);
        limit_length(ap.wind_estimate, wind_limit);
    }
    vec2_add(command, ap.wind_estimate);
    limit_length(command, 1.0);
    return command;
}

void velocity_steering_update(autopilot_state& ap, const vehicle_motion& motion, double max_tilt, uint32_t now_ms) {
    if (ap.steering_goal == steer_goal::none) return;
    double dt = ap.steering_ms == 0 ? 0.0 : (now_ms - ap.steering_ms) * 0.001;
    if (dt > longest_step_s) dt = longest_step_s;
    ap.steering_ms = now_ms;

    vec2 velocity = ground_velocity(motion.body_velocity, motion.heading);
    double age = (now_ms - ap.track_snapshot.sample_time) * 0.001;
    if (age > longest_carry_s) age = longest_carry_s;
    vec2 position = velocity;
    vec2_scale(position, age);
    vec2_add(position, ap.track_snapshot.local_position);

    ap.goal_velocity = goal_velocity(ap, position);
    vec2 command = velocity_loop_step(ap, {ap.goal_velocity, velocity, dt, max_tilt});
    vec2_to_polar(command, ap.steer_command);
    ap.steer_components = {vec2_dot(command, ap.line_direction), vec2_dot(command, ap.line_left)};
    ap.autopilot_flags |= steer_valid_bit;
}
