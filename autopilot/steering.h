// The steering helpers of the sequencer: the stick limit and the steering reset. The steering law itself is velocity steering.
#pragma once

struct autopilot_state;
struct log_state;

// Limits a stick fraction to -1..1.
double limit_unit(double v);

// No steering: command, components and goal cleared, steer_valid clear; logs
// "PSTK,0,0,0,0".
void steering_reset(autopilot_state& ap, log_state& log);
