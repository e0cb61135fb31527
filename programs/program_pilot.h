// pilot's own steps (programs/program_pilot.cpp) that its hooks call and the tests
// drive: the autopilot's view of the pass, the fence and the MAVLink port.
#pragma once

#include "autopilot/sequencer.h"

struct program_state;

// The vehicle's motion as navdata reports it, the compass uncorrected.
vehicle_motion reported_motion(const program_state& s);
// What the autopilot's steps read of navdata, the firmware and the RC bridge, taken
// from the record by value; the heading corrected by what the GPS track taught it.
autopilot_inputs autopilot_inputs_of(const program_state& s);
// The vehicle flies by its position: airborne, and the return flight is under way or,
// outside the procedure, mode '3' has a target.
bool flying_by_position(const program_state& s);

// Once per loop pass after the position source and before the battery limit.
void fence_step(program_state& s);

// The MAVLink port: the link works on its own state and reads the subsystems it reports
// on, and a ground station's return or landing goes to the failsafe here.
// Before the first pass: with -m, loads the signing key and the stored timestamp.
void mavlink_start(program_state& s);
// At exit: stores the newest accepted signing timestamp.
void mavlink_stop(program_state& s);
// The MAVLink socket is readable: one datagram, counted, and with -m taken in.
void mavlink_receive(program_state& s);
// Once per pass, after the piloting datagram went out: the ground station's presence,
// the telemetry that is due and the texts about what changed.
void mavlink_step(program_state& s);
