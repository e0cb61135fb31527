// The control-port relay: the flight firmware's answers to the control requests are
// read once over the program's own control connection and stored; the client's
// control connection is accepted and whatever the client sends on it is drained.
#pragma once

struct control_state;
struct fd_watch;
struct log_state;
struct os_api;

// The program's control connection is readable: one read, appended to the store that
// the open request names; a NUL at the end of a read completes the answer.
void read_control_answer(control_state& control, os_api& os, fd_watch& fds, log_state& log);
// The control listener is readable: take the client's connection.
void accept_client_control(control_state& control, int listener_fd, os_api& os, fd_watch& fds, log_state& log);
// The client's control connection is readable: one read, discarded.
void drain_client_control(control_state& control, os_api& os, fd_watch& fds, log_state& log);
