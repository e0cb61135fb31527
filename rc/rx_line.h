// The RC command set: RX lines from the bridge carrying the flight mode and sticks,
// or one of the single commands (animation, LED, configuration, disconnection,
// emergency, home point, flat trim, video).
#pragma once

#include "rc/rx_commands.h"

struct log_state;

// What the program does after the line: pilot's autopilot chooses its target for a new
// mode, or takes the home point (command H); tether has no autopilot and does nothing.
enum class rx_followup { none, mode_changed, set_home };

// Handles one NUL-terminated line beginning with 'R'; splits it in place. Lines that
// are not RX lines, too short or of an unknown command are ignored without a record.
rx_followup rx_line(rc_state& rc, at_state& at, log_state& log, os_api& os, const rx_inputs& in, char* line);
