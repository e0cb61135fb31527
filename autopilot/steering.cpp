// The steering command builders. Each keeps the order of operations the PSTK digits show.
#include "autopilot/steering.h"

#include "frame/state.h"
#include "geo/vec2.h"
#include "log/log.h"

double degrees_of(double radians) {
    return radians * 180.0 / angle_pi;
}

void hold_steering(autopilot_state& ap, double tilt_factor) {
    ap.steer_command.length = tilt_factor * 0.05 * ap.target_polar.length / ap.target_radius;
    ap.steer_command.bearing = ap.target_polar.bearing;
    ap.autopilot_flags |= steer_valid_bit;
}

double limit_unit(double v) {
    if (v < -1.0) return -1.0;
    if (v > 1.0) return 1.0;
    return v;
}

void line_steering(autopilot_state& ap) {
    steer_component_pair& c = ap.steer_components;
    c.a = limit_unit(c.a);
    c.b = limit_unit(c.b);
    vec2 forward = ap.line_direction;
    vec2_scale(forward, c.a);
    vec2 left = ap.line_left;
    vec2_scale(left, c.b);
    vec2_add(forward, left);
    vec2_to_polar(forward, ap.steer_command);
    ap.autopilot_flags |= steer_valid_bit;
}

void steering_reset(program_state& s) {
    autopilot_state& ap = s.autopilot;
    vec2_clear(ap.steer_command);
    ap.steer_components = {};
    ap.autopilot_flags &= ~steer_valid_bit;
    log_format(s, "PSTK,0,0,0,0");
}
