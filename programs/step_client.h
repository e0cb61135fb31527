// The client's step of the loop's pass: its AT datagram, acted on by the client filter.
#pragma once

struct program_state;

// The AT socket is readable.
void client_commands_step(program_state& s);
// A flying camera key from the client filter, with the record as its context. pilot's
// autopilot makes its waypoint from "mode" and "enable" (any other rest, compared
// exactly, is dropped); tether drops them all.
void step_camera_key(void* record, const char* rest, const char* value);
