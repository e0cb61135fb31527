// The steering helpers and the resets of the steering and the track.
#include "autopilot/steering.h"

#include "autopilot/velocity_steering.h"
#include "geo/vec2.h"
#include "log/log.h"

double limit_unit(double v) {
    if (v < -1.0) return -1.0;
    if (v > 1.0) return 1.0;
    return v;
}

// Leaves the target and line bits alone, so a finished fade can go on to deciding with the same
// line.
void steering_reset(autopilot_state& ap, log_state& log) {
    vec2_clear(ap.steer_command);
    ap.steer_components = {};
    steering_goal_set(ap, steer_goal::none);
    // With this bit clear, mode3_sticks returns a hover before running the speed loop.
    ap.autopilot_flags &= ~steer_valid_bit;
    log_format(log, "PSTK,0,0,0,0");
}

void track_reset(autopilot_state& ap, log_state& log) {
    vec2_clear(ap.target_polar);
    ap.track_offsets = {};
    ap.track_rates = {};
    // Clearing filters_primed_bit makes track_line restart both trend filters at its next sample.
    ap.autopilot_flags &= ~(target_set_bit | line_set_bit | filters_primed_bit);
    log_format(log, "PVEC,0,0,0");
    log_format(log, "PTRK,0,0,0,0,0");
}
