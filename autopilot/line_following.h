// Following the line: the forward and sideways nudges and the timed sideways pulses of
// the sequencer's following state, once per fresh sample.
#pragma once

struct program_state;

// The corrections of one fresh step more than a second after the line was joined,
// ending with line_steering.
void line_corrections(program_state& s);
