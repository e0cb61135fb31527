// The flight firmware's loopback endpoints, built once at start-up.
#include "net/endpoints.h"

#include <arpa/inet.h>

#include "net/net_state.h"

static sockaddr_in loopback_endpoint(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

void build_firmware_endpoints(net_state& net) {
    net.firmware_at_port = loopback_endpoint(5556);
    net.firmware_navdata_port = loopback_endpoint(5554);
    net.firmware_control_port = loopback_endpoint(5559);
    // Only a port is kept here, in network byte order like the sin_port values above.
    net.mavlink_port = htons(14551);
}
