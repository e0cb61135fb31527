// The RC commands' loop steps: they join the RC commands and the disconnection
// procedure to the navdata they read and, in pilot, to the autopilot they steer.
#pragma once

#include "base/failsafe_request.h"

struct program_state;

// One RX line from the bridge (NUL-terminated, split in place).
void step_rx_line(program_state& s, char* line);
// The piloting output of a pass that follows a navdata read.
void step_piloting(program_state& s);
// A stop request in flight: one hover command (flag 0, all values 0) in place of the
// pass's piloting output.
void step_hover(program_state& s);
// Once per pass while the disconnection procedure is active.
void step_disconnection(program_state& s);
// What an asker (the link watchdog, a limit, a ground station, the stop request) asks
// of the failsafe, acted on at once: it starts, or lands where the vehicle is and in
// pilot the autopilot lets go of its target.
void failsafe_act(program_state& s, failsafe_request request);
