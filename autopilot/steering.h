// The steering helpers of the sequencer and the track estimation: the stick limit and
// the resets of the steering and of the track. The steering law itself is velocity
// steering.
#pragma once

struct autopilot_state;
struct log_state;

// Limits a stick fraction to -1..1.
double limit_unit(double v);

// No steering: command, components and goal cleared, steer_valid clear; logs
// "PSTK,0,0,0,0".
void steering_reset(autopilot_state& ap, log_state& log);

// Clears the vector to the target, the offsets and rates and the target, line and
// filter bits; logs "PVEC,0,0,0" and "PTRK,0,0,0,0,0".
void track_reset(autopilot_state& ap, log_state& log);
