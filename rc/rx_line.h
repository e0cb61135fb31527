// The RC command set: RX lines from the bridge carrying the flight mode and sticks,
// or one of the single commands (animation, LED, configuration, disconnection,
// emergency, home point, flat trim, video).
#pragma once

struct program_state;

// Handles one NUL-terminated line beginning with 'R'; splits it in place. Lines that
// are not RX lines, too short or of an unknown command are ignored without a record.
void rx_line(program_state& s, char* line);
