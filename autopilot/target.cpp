// Setting the target, and flying the steering command with a velocity damping once the
// vehicle has arrived.
#include "autopilot/target.h"

#include <cmath>

#include "autopilot/steering.h"
#include "frame/state.h"
#include "geo/local_frame.h"
#include "log/log.h"

namespace {

constexpr double target_radius_m = 5.0;
constexpr double damping_gain = 0.25;  // 7.5 degrees of tilt against each m/s

// Each term follows its goal through its regulator: against the forward speed on pitch,
// against the sideways speed on roll.
void damp(program_state& s, float& roll, float& pitch) {
    autopilot_state& ap = s.autopilot;
    const vec2& speed = s.navdata.body_velocity;  // x forward, y sideways
    double tilt_factor = s.at.tilt_factor;
    damping_term_pair& t = ap.damping_terms;
    double goal = tilt_factor * damping_gain * speed.x;
    t.pitch_term += regulator_step(ap.pitch_regulator, goal - t.pitch_term);
    goal = -(tilt_factor * damping_gain) * speed.y;
    t.roll_term += regulator_step(ap.roll_regulator, goal - t.roll_term);
    roll = static_cast<float>(static_cast<double>(roll) + t.roll_term);
    pitch = static_cast<float>(static_cast<double>(pitch) + t.pitch_term);
}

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
    log_format(s, "STGT,%.7f,%.7f,%.1f,%.1f", point->y, point->x, ap.target.x, ap.target.y);
}

mode3_values mode3_sticks(program_state& s) {
    autopilot_state& ap = s.autopilot;
    if ((ap.autopilot_flags & steer_valid_bit) == 0) return {0.0f, 0.0f, '1'};
    double m = limit_unit(ap.steer_command.length);
    double alpha = ap.steer_command.bearing - s.navdata.vehicle_heading;  // from the nose, clockwise
    auto roll = static_cast<float>(std::sin(alpha) * m);
    auto pitch = static_cast<float>(-std::cos(alpha) * m);
    switch (static_cast<damping_phase>(ap.damping_state)) {
    case damping_phase::requested:
        regulator_init(ap.pitch_regulator);
        regulator_init(ap.roll_regulator);
        ap.damping_terms = {};
        ap.damping_state = static_cast<int32_t>(damping_phase::running);
        break;  // the damping acts from the next pass
    case damping_phase::running:
        damp(s, roll, pitch);
        break;
    default:
        break;
    }
    return {roll, pitch, '3'};
}
