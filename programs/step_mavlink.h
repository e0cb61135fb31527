// The MAVLink port's loop steps (pilot only, programs/step_mavlink_pilot.cpp): the link
// works on its own state and reads the subsystems it reports on, and a ground station's
// return or landing is started here, in the procedure that owns it.
#pragma once

struct program_state;

// Before the first pass: with -m, loads the signing key and the stored timestamp.
void mavlink_start(program_state& s);
// At exit: stores the newest accepted signing timestamp.
void mavlink_stop(program_state& s);
// The MAVLink socket is readable: one datagram, counted, and with -m taken in.
void mavlink_receive(program_state& s);
// Once per pass, after the piloting datagram went out: the ground station's presence,
// the telemetry that is due and the texts about what changed.
void mavlink_step(program_state& s);
