// The start-up check that no client is sending AT commands yet: the kernel logs
// datagrams to UDP 5556 for 100 ms, and any logged line means the port is busy.
#pragma once

struct os_api;

// 0 when the port stayed quiet, -1 when a datagram was logged or the kernel log
// could not be read.
int check_at_port_quiet(os_api& os);
