// The read-only parameter set a ground station downloads when it connects: the limits
// and the RC bridge's settings in force, the return's speed and radius, and the program's
// version. A station may list and read them; a PARAM_SET is refused the protocol's way,
// with the unchanged PARAM_VALUE, and logged.
#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>
#include <string_view>

#include "mavlink/framing.h"
#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"
#include "rc/rc_state.h"

inline constexpr size_t param_name_max = 16;

// The parameters' names, in index order (docs/mavlink.md lists them).
inline constexpr std::array<std::string_view, 11> param_names = {
    "LIM_BATT_PCT", "LIM_FENCE_M", "LIM_CEIL_M", "RC_TILT_MAX", "RC_VZ_MAX",   "RC_YAW_SPEED",
    "RC_ALT_MAX_M", "RC_HOLD_S",   "RTL_SPEED",  "RTL_RADIUS_M", "SYS_VERSION",
};

// PARAM_REQUEST_LIST, PARAM_REQUEST_READ and PARAM_SET from `from`; true when the frame
// was one of them (answered or not).
bool take_param_frame(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                      const received_frame& frame, const sockaddr_in& from);
