// Setting the target, and flying the steering command of velocity steering in mode '3'.
#include "autopilot/target.h"

#include <cmath>

#include "autopilot/steering.h"
#include "autopilot/velocity_steering.h"
#include "programs/state.h"
#include "geo/local_frame.h"
#include "log/log.h"

namespace {

constexpr double target_radius_m = 5.0;

}  // namespace

void set_target(program_state& s, const vec2* point) {
    autopilot_state& ap = s.autopilot;
    ap.autopilot_flags = 0;
    if (ap.sequencer_state != static_cast<int32_t>(sequencer_phase::idle))
        ap.sequencer_state = static_cast<int32_t>(sequencer_phase::reset);
    if (point == nullptr) return;
    ap.target = geo_local_position(s.geo, *point);
    ap.target_radius = target_radius_m;
    ap.autopilot_flags |= target_set_bit;
    log_format(s.log, "STGT,%.7f,%.7f,%.1f,%.1f", point->y, point->x, ap.target.x, ap.target.y);
}

mode3_values mode3_sticks(program_state& s) {
    autopilot_state& ap = s.autopilot;
    if ((ap.autopilot_flags & steer_valid_bit) == 0) return {0.0f, 0.0f, flight_mode::hover};
    velocity_steering_update(s);  // the speed loop runs at the piloting rate
    double m = limit_unit(ap.steer_command.length);
    double alpha = ap.steer_command.bearing - s.navdata.vehicle_heading;  // from the nose, clockwise
    auto roll = static_cast<float>(std::sin(alpha) * m);
    auto pitch = static_cast<float>(-std::cos(alpha) * m);
    return {roll, pitch, flight_mode::autopilot};
}
