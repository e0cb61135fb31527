// What differs between the programs in the RC link's and RC commands' steps: pilot
// decodes GPS sentences and has an autopilot to steer, tether has neither. Each program
// has its own file of them (programs/step_rc_pilot.cpp, programs/step_rc_tether.cpp).
#pragma once

#include "rc/piloting.h"
#include "rc/rx_line.h"

struct program_state;

// A '$' line from the bridge: pilot decodes the sentence and records it, tether only
// records it.
void gps_sentence(program_state& s, char* line);
// The status frame's fix level: 0 without GPS.
int gps_fix_level(const program_state& s);
// After an RX line: a new mode chooses the autopilot's target ('3' one, any other none),
// and command H takes the home point.
void rx_autopilot_followup(program_state& s, rx_followup next);
// Mode '3': the autopilot's steering roll and pitch, and its mode.
void autopilot_sticks(program_state& s, stick_source& source);
// The disconnection procedure's steps of one pass, with what they ask of the autopilot.
void disconnection_program_step(program_state& s);
// The autopilot lets go of any target.
void autopilot_drop_target(program_state& s);
