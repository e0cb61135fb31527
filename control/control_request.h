// The control request open on the program's own control connection: the configuration
// handshake opens the connection and the request for a CTRL entry, the relay ends the
// request when the answer completes or the connection ends, and the client is never
// served half an answer.
#pragma once

#include <netinet/in.h>

#include "control/control_state.h"

struct os_api;
struct fd_watch;

// Makes the connection to the flight firmware's control port; the connect completes in
// the background. False, with errno telling why, when no socket could be made.
bool control_connection_open(control_state& control, os_api& os, fd_watch& fds, const sockaddr_in& port);
void control_connection_close(control_state& control, os_api& os, fd_watch& fds);
bool control_connected(const control_state& control);

// Opens the request for CTRL mode '4' or '6', whose store fills afresh; any other mode
// opens none. Returns the mode opened.
control_mode control_request_start(control_state& control, char mode);
// An answer is awaited.
bool control_request_waiting(const control_state& control);
// The connection ended in the middle of the answer.
bool control_request_cut(const control_state& control);
// The request failed: what came of its answer is thrown away with its connection, so
// that no late part of it can be taken for the answer to the next attempt.
void control_request_fail(control_state& control, os_api& os, fd_watch& fds);
// The relay ends the open request: complete (or overflowed, already emptied), or cut
// by the connection's end, which counts as a failed attempt of the entry.
void control_request_end(control_state& control, bool complete);

// True while the answer to the client's CTRL mode ('4' the configuration text, '6' the
// custom list) is still coming in: its store holds a part of it only, which is neither
// served nor edited.
bool control_answer_pending(const control_state& control, char mode);

// Empties the store of an answer that did not complete.
void discard_control_answer(control_state& control, control_mode request);
