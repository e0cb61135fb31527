// The control-port relay: the flight firmware's answers to the control requests are
// read once over the program's own control connection and stored; the client's
// control connection is accepted and whatever the client sends on it is drained.
#pragma once

struct program_state;
struct control_state;

// The program's control connection is readable: one read, appended to the store that
// the open request names; a NUL at the end of a read completes the answer.
void read_control_answer(program_state& s);
// Empties the store of an answer that did not complete (request 4 or 6).
void discard_control_answer(control_state& control, int request);
// The control listener is readable: take the client's connection.
void accept_client_control(program_state& s);
// The client's control connection is readable: one read, discarded.
void drain_client_control(program_state& s);
