// The link watchdog: answers the flight firmware's communication watchdog with COMWDG,
// calls the RC bridge with a start byte until it is heard, and declares the bridge
// lost after more than a second of silence.
#pragma once

#include <cstdint>

struct program_state;
struct bridge_state;

inline constexpr uint32_t firmware_watchdog_bit = 0x40000000;  // vehicle_state bit 30
inline constexpr uint32_t rc_silence_limit_ms = 1000;

// Once per loop pass, after the disconnection step and before the configuration
// handshake, which leaves its hold state only while the watchdog is checking.
void link_watchdog_step(program_state& s);

