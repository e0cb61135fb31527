// Target steering: the autopilot's interface to the rest of the program. set_target
// gives it a geodetic target or takes it away; mode3_sticks turns the sequencer's
// steering command into the roll and pitch of the piloting command in mode '3'.
#pragma once

struct program_state;
enum class flight_mode : int;  // rc/rc_state.h
struct vec2;

// point: longitude, latitude in degrees, or null to cancel the target. Clears the
// autopilot flags at once (mode '3' stops steering); a busy sequencer is made to reset
// at its next step, which drops the target set now. Logs "STGT,..." for a point.
void set_target(program_state& s, const vec2* point);

struct mode3_values {
    float roll;
    float pitch;
    flight_mode mode;  // autopilot, or hover (with roll = pitch = 0) while there is no valid steering
};

// Called by the piloting output when the active mode is '3', once per navdata-paced
// pass; each call is one step of the speed loop. The vertical and yaw values of the
// stick source are sent unchanged.
mode3_values mode3_sticks(program_state& s);
