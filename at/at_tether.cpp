// tether's part of the configuration handshake: no autopilot takes the tilt, and a
// control connection that cannot be made is logged.
#include "at/at_variant.h"

#include <cerrno>
#include <cstring>

#include "log/log.h"

void handshake_entry_confirmed(at_state&, log_state&, const config_entry&) {}

void handshake_socket_failed(log_state& log) { log_format(log, "D_DD,sock,%s", strerror(errno)); }
