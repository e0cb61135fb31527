// The program's own local sockets: the one operation that makes each of them, the
// fixed set created at start-up.
#pragma once

#include <netinet/in.h>

struct fd_watch;
struct net_state;
struct os_api;
struct socket_record;

// Makes a non-blocking IPv4 socket of the given type (SOCK_DGRAM or SOCK_STREAM),
// bound to any local address on a port the system chooses, and enters it into the
// loop's descriptor set. The bound address is read back into `bound`, so its port
// is the one the redirection rules point at. Returns the descriptor, or -1 with
// errno telling why (the half-made socket is closed without disturbing errno).
int create_local_socket(os_api& os, fd_watch& fds, int type, sockaddr_in& bound);
// The same into a socket record; false on failure, with errno telling why.
bool open_socket_record(os_api& os, fd_watch& fds, int type, socket_record& record);

// Creates, in this order, the navdata socket, the AT socket, the navdata request
// socket, the MAVLink socket (pilot only) and the control listener (backlog 1).
// Returns 0, or the error number of the first creation that failed.
int create_program_sockets(os_api& os, fd_watch& fds, net_state& net);
