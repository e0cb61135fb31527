// The flight firmware's loopback endpoints: where the program sends the commands,
// asks for navdata and opens its control connection.
#pragma once

struct net_state;

// Fills in the endpoints once at start-up.
void build_firmware_endpoints(net_state& net);
