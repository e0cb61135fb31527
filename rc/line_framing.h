// The terminal side of the RC bridge: reading, cutting the input into lines and
// handing each line to its handler.
#pragma once

struct program_state;

// Reads the terminal once (called when it is readable) and handles the lines read.
void rc_receive(program_state& s);
// Records a line from the bridge as it came: the line is data, never a format.
void log_line_as_received(program_state& s, const char* line);
