// The steering helpers.
#include "autopilot/steering.h"

#include "autopilot/velocity_steering.h"
#include "geo/vec2.h"
#include "log/log.h"

double limit_unit(double v) {
    if (v < -1.0) return -1.0;
    if (v > 1.0) return 1.0;
    return v;
}

void steering_reset(autopilot_state& ap, log_state& log) {
    vec2_clear(ap.steer_command);
    ap.steer_components = {};
    steering_goal_set(ap, steer_goal::none);
    ap.autopilot_flags &= ~steer_valid_bit;
    log_format(log, "PSTK,0,0,0,0");
}
