// Setting the target, and flying the steering command of velocity steering in mode '3'.
#include "autopilot/target.h"

#include <cmath>

#include "autopilot/steering.h"
#include "autopilot/velocity_steering.h"
#include "geo/local_frame.h"
#include "log/log.h"


void set_target(autopilot_state& ap, const geo_state& geo, log_state& log, const vec2* point) {
    ap.autopilot_flags = 0;
    if (ap.sequencer_state != sequencer_phase::idle) ap.sequencer_state = sequencer_phase::reset;
    if (point == nullptr) return;
    ap.target = geo_local_position(geo, *point);
    ap.target_radius = target_radius_m;
    ap.autopilot_flags |= target_set_bit;
    log_format(log, "STGT,%.7f,%.7f,%.1f,%.1f", point->y, point->x, ap.target.x, ap.target.y);
}

mode3_values mode3_sticks(autopilot_state& ap, const vehicle_motion& motion, double max_tilt, uint32_t now_ms) {
    if ((ap.autopilot_flags & steer_valid_bit) == 0) return {0.0f, 0.0f, false};
    velocity_steering_update(ap, motion, max_tilt, now_ms);  // the speed loop runs at the piloting rate
    double m = limit_unit(ap.steer_command.length);
    double alpha = ap.steer_command.bearing - motion.heading;  // from the nose, clockwise
    auto roll = static_cast<float>(std::sin(alpha) * m);
    auto pitch = static_cast<float>(-std::cos(alpha) * m);
    return {roll, pitch, true};
}
