// The configuration step of the loop's pass: the handshake, and the RC bridge's
// "config done" once the handshake has drained the queue.
#pragma once

struct program_state;

// Right after the link watchdog.
void config_step(program_state& s);
