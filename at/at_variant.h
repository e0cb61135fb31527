// What the two programs' configuration handshakes differ in (at/at_pilot.cpp,
// at/at_tether.cpp).
#pragma once

#include "at/config_queue.h"

struct at_state;
struct log_state;

// An entry was confirmed: pilot takes the autopilot's tilt from control:euler_angle_max.
void handshake_entry_confirmed(at_state& at, log_state& log, const config_entry& e);
// No socket could be made for the control connection (errno tells why): tether logs
// it, pilot shows it as failed attempts only.
void handshake_socket_failed(log_state& log);
