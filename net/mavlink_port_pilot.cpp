// pilot speaks MAVLink on UDP 14551: its socket, its redirection rule, and the port
// left open on Wi-Fi.
#include "net/mavlink_port.h"

#include <array>
#include <sys/socket.h>

#include "net/firewall.h"
#include "net/net_state.h"
#include "net/sockets.h"

static constexpr std::array exempt_udp{5554, 5555, 5556, 14551};

std::span<const int> exempt_udp_ports() { return exempt_udp; }

bool open_mavlink_socket(os_api& os, fd_watch& fds, net_state& net) {
    return open_socket_record(os, fds, SOCK_DGRAM, net.mavlink_socket);
}

int redirect_mavlink_port(os_api& os, const net_state& net) {
    return redirect_to_socket(os, 17, net.mavlink_port, net.mavlink_socket);
}
