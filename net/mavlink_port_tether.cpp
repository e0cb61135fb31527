// tether has no MAVLink port: no socket, no rule, and UDP 14551 is blocked like any port.
#include "net/mavlink_port.h"

#include <array>

static constexpr std::array exempt_udp{5554, 5555, 5556};

std::span<const int> exempt_udp_ports() { return exempt_udp; }

bool open_mavlink_socket(os_api&, fd_watch&, net_state&) { return true; }

int redirect_mavlink_port(os_api&, const net_state&) { return 0; }
