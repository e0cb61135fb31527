// The piloting output: REF and PCMD / PCMD_MAG for the flight firmware, once per loop
// pass that follows a navdata read, and the emergency sequence that takes over REF.
#pragma once

#include <cstdint>

struct program_state;
struct rc_state;

inline constexpr uint32_t ref_base = 0x11540000;      // 290717696: land or stay landed
inline constexpr uint32_t ref_emergency_bit = 0x100;  // 290717952 with the base
inline constexpr uint32_t ref_takeoff_bit = 0x200;    // 290718208 with the base: fly
inline constexpr uint32_t vehicle_emergency_bit = 0x80000000;  // vehicle_state bit 31

void piloting_output(program_state& s);
// The vehicle's state word shows the emergency state: an idle sequence counts it as in
// force, so that the next E command of the RC bridge asks to leave it.
void emergency_seen(rc_state& rc);
