// The network side of the state record: the flight firmware's loopback endpoints
// and the program's own sockets. Ports are held in network byte order.
#pragma once

#include <cstdint>
#include <netinet/in.h>

#include "base/variant.h"

// pilot speaks MAVLink on UDP 14551: its socket, its redirection rule, and the port left
// open on Wi-Fi. tether has none of them, and blocks the port like any other.
inline constexpr bool mavlink_port_open = !PROGRAM_TETHER;

// A local socket: its descriptor (0 or -1 when absent) and the address it was bound to,
// whose port is what the redirection rules point at.
struct socket_record {
    int fd;
    sockaddr_in addr;
};

struct net_state {
    sockaddr_in firmware_at_port;       // 127.0.0.1 UDP 5556
    sockaddr_in firmware_navdata_port;  // 127.0.0.1 UDP 5554
    sockaddr_in firmware_control_port;  // 127.0.0.1 TCP 5559
    uint16_t mavlink_port;              // 14551, only used in pilot's redirection rule

    socket_record navdata_socket;
    socket_record at_socket;
    socket_record navdata_request_socket;
    socket_record mavlink_socket;    // pilot's only
    socket_record control_listener;  // the client's control connections (control_state) come in here
};
