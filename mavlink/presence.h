// The ground station's presence: whoever sent the latest valid frame, gone after five
// seconds of silence.
#pragma once

#include <netinet/in.h>

#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"

// The ground station is whoever sent the latest valid frame; with a key, an unsigned
// sender cannot take over from a station that signs. True for a new station's first
// frame: its caller restarts the telemetry.
bool gcs_heard(mavlink_state& m, const link_port& port, const sockaddr_in& from, bool trusted);
// Five seconds without a valid frame: the ground station is gone.
void gcs_presence_step(mavlink_state& m, const link_port& port);
