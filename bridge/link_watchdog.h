// The link watchdog: answers the flight firmware's communication watchdog with COMWDG,
// calls the RC bridge with a start byte until it is heard, and declares the bridge
// lost after more than a second of silence.
#pragma once

#include <cstdint>

#include "base/failsafe_request.h"

struct at_state;
struct bridge_state;
struct log_state;
struct os_api;

inline constexpr uint32_t firmware_watchdog_bit = 0x40000000;  // vehicle_state bit 30
inline constexpr uint32_t rc_silence_limit_ms = 1000;

// Once per loop pass, after the disconnection step and before the configuration
// handshake, which leaves its hold state only while the watchdog is checking.
// vehicle_state is navdata's state word. Returns the failsafe's start for a lost link
// when this pass declared it lost: LINK,-1 is then its last record, and the program
// hands the request on at once, before anything else of the pass.
failsafe_request link_watchdog_step(bridge_state& bridge, at_state& at, log_state& log, os_api& os, int tty_fd,
                                    uint32_t vehicle_state, uint32_t now_ms);
