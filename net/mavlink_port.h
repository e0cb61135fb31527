// The MAVLink port is pilot's alone: tether opens no socket for it, redirects nothing
// to it and blocks it on Wi-Fi like any other listening port
// (net/mavlink_port_pilot.cpp, net/mavlink_port_tether.cpp).
#pragma once

#include <span>

struct fd_watch;
struct net_state;
struct os_api;

// The flight firmware's UDP ports that stay open on ath0, with the program's own.
std::span<const int> exempt_udp_ports();
// Makes the MAVLink socket; false with errno telling why.
bool open_mavlink_socket(os_api& os, fd_watch& fds, net_state& net);
// The MAVLink port's redirection rule, after the others: 0 or an error number, as
// install_redirection returns it.
int redirect_mavlink_port(os_api& os, const net_state& net);
