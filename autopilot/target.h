// Target steering: the autopilot's interface to the rest of the program. set_target
// gives it a geodetic target or takes it away; mode3_sticks turns the sequencer's
// steering command into the roll and pitch of the piloting command in mode '3'.
#pragma once

#include <cstdint>

#include "autopilot/velocity_steering.h"

// Within this distance of the target the sequencer counts it as reached and holds there.
inline constexpr double target_radius_m = 5.0;

struct geo_state;
struct log_state;

// point: longitude, latitude in degrees, or null to cancel the target. Clears the
// autopilot flags at once (mode '3' stops steering); a busy sequencer is made to reset
// at its next step, which drops the target set now. Logs "STGT,..." for a point, in the
// local frame of geo.
void set_target(autopilot_state& ap, const geo_state& geo, log_state& log, const vec2* point);

// A target is set (mode '3' or the return flight flies to it).
inline bool autopilot_has_target(const autopilot_state& ap) { return (ap.autopilot_flags & target_set_bit) != 0; }

struct mode3_values {
    float roll;
    float pitch;
    bool steering;  // flown in mode '3'; false: hover (with roll = pitch = 0), no valid steering
};

// Called by the piloting output when the active mode is '3', once per navdata-paced
// pass; each call is one step of the speed loop. The vertical and yaw values of the
// stick source are sent unchanged. max_tilt: radians the firmware allows for full stick.
mode3_values mode3_sticks(autopilot_state& ap, const vehicle_motion& motion, double max_tilt, uint32_t now_ms);
