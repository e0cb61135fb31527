// The terminal side of the RC bridge: reading, cutting the input into lines and
// handing each line to its handler.
#pragma once

#include <cstddef>

struct program_state;

// Reads the terminal once (called when it is readable) and handles the lines read.
// End of file or a read error marks the bridge hung up, with one LINK,HUP record;
// the loop then takes the terminal out of its read set.
void rc_receive(program_state& s);
// Writes bytes to the bridge; nothing goes to a closed or hung-up terminal.
void bridge_write(program_state& s, const char* bytes, size_t n);
// Records a line from the bridge as it came: the line is data, never a format.
void log_line_as_received(program_state& s, const char* line);
