// The client's step of the loop's pass: its AT datagram, acted on by the client filter.
#pragma once

struct program_state;

// The AT socket is readable.
void client_commands_step(program_state& s);
