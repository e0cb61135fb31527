// The program state record: one struct per subsystem, each defined in its own folder.
// Start-up fills the whole record with zero bytes; every field starts at 0 unless its
// subsystem sets another start value (state_reset, and hook_start_values for pilot's).
#pragma once

#include "at/at_state.h"
#include "autopilot/autopilot_state.h"
#include "base/os.h"
#include "base/variant.h"
#include "bridge/bridge_state.h"
#include "client/client_state.h"
#include "control/control_state.h"
#include "geo/geo_state.h"
#include "gps/gps_state.h"
#include "limits/limits_state.h"
#include "log/log_state.h"
#include "mavlink/mavlink_state.h"
#include "navdata/navdata_state.h"
#include "net/net_state.h"
#include "programs/frame_state.h"
#include "rc/rc_state.h"

// Both programs lay out the shared structs alike; pilot's own ones follow them, so
// that tether leaves them out and shared code cannot reach them there.
struct program_state {
    os_api* os;
    frame_state frame;
    log_state log;
    net_state net;
    at_state at;
    client_state client;
    navdata_state navdata;
    control_state control;
    bridge_state bridge;
    rc_state rc;
    limits_state limits;
#if !PROGRAM_TETHER
    gps_state gps;
    geo_state geo;
    autopilot_state autopilot;
    mavlink_state mavlink;
#endif
};

// Zero-fills the record, points it at the operating system and sets the start values.
void state_reset(program_state& s, os_api& os);
