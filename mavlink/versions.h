// What a station asks first of a vehicle: the MAVLink versions it speaks (PROTOCOL_VERSION;
// anything but an answer makes some stations fall back to MAVLink 1, which cannot be
// signed) and what the autopilot can do (AUTOPILOT_VERSION).
#pragma once

#include <cstdint>
#include <netinet/in.h>

#include "base/os.h"
#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"

inline constexpr char mavlink_uid_path[] = "/sys/class/net/ath0/address";

// At start: the version numbers from the program's version text ("pilot 0.22 ...") and
// the uid from the Wi-Fi interface's hardware address.
void versions_start(mavlink_state& m, os_api& os, const char* version_text);

void send_protocol_version(mavlink_state& m, const link_port& port, const sockaddr_in& to);
void send_autopilot_version(mavlink_state& m, const link_port& port, const sockaddr_in& to);
