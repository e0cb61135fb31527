// The mission protocol's answers for a vehicle that keeps no mission: a download is an
// empty list, an upload is refused as unsupported, and clearing succeeds, for every
// mission type (mission, fence, rally), so that a station's connection completes.
#pragma once

#include <netinet/in.h>

#include "mavlink/framing.h"
#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"

// MISSION_REQUEST_LIST, MISSION_COUNT and MISSION_CLEAR_ALL from `from`; true when the
// frame was one of them.
bool take_mission_frame(mavlink_state& m, const link_port& port, const received_frame& frame, const sockaddr_in& from);
