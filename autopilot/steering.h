// The steering command builders of the line-tracking sequencer: straight at the target,
// along the line, and the reset. Target steering flies steer_command while steer_valid.
#pragma once

struct program_state;
struct autopilot_state;

// Radians to degrees, as every record prints angles: r x 180 / pi.
double degrees_of(double radians);

// Limits a stick fraction to -1..1.
double limit_unit(double v);

// Tilt proportional to the distance: tilt_factor x 0.05 x distance / radius (0.3 degree
// per metre with the 5 m radius), towards the target.
void hold_steering(autopilot_state& ap, double tilt_factor);

// Limits the forward and left components to -1..1 and flies their sum along the line.
void line_steering(autopilot_state& ap);

// No steering: command and components 0, steer_valid clear; logs "PSTK,0,0,0,0".
void steering_reset(program_state& s);
