// Velocity steering: the autopilot's steering law. The sequencer chooses a goal (along
// the line, or straight at the target); each piloting pass turns the goal into a ground
// speed wanted, compares it with the vehicle's own speed, and tilts by a proportional
// term plus a wind estimate (the integral of the speed error, kept from winding up),
// up to the configured maximum tilt.
#pragma once

#include <cstdint>

#include "autopilot/autopilot_state.h"

inline constexpr double cruise_speed = 5.0;  // m/s over the ground in open air

// The vehicle's own motion, as navdata last decoded it.
struct vehicle_motion {
    double heading;      // radians, clockwise from north
    vec2 body_velocity;  // m/s forward and right
};

// What the steering flies to. While no goal is set, steer_command is left as it is (the
// sequencer's fade shortens it).
void steering_goal_set(autopilot_state& ap, steer_goal goal);

// Forgets the wind estimate; at the start of a disconnection and of a mode-'3' flight.
void wind_estimate_reset(autopilot_state& ap);

// The ground speed wanted at the distance d from the target: 5 m/s in open air, less
// as the target nears, so that the vehicle stops over it; 0 within a metre of it.
double goal_speed(double distance_m);

struct velocity_loop_input {
    vec2 goal;        // ground speed wanted, east and north m/s
    vec2 velocity;    // ground speed flown, east and north m/s
    double dt_s;      // since the last step; 0 integrates nothing
    double max_tilt;  // radians the firmware allows for full stick
};

// One step of the speed loop: returns the tilt command as a stick fraction east and
// north (length at most 1), and moves the wind estimate in ap.
vec2 velocity_loop_step(autopilot_state& ap, const velocity_loop_input& in);

// Refreshes steer_command from the goal (nothing while no goal is set). Called by each
// mode-'3' pass and by the sequencer after a fresh sample; a second call at the same
// now_ms integrates nothing. max_tilt: radians the firmware allows for full stick.
void velocity_steering_update(autopilot_state& ap, const vehicle_motion& motion, double max_tilt, uint32_t now_ms);
