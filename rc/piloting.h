// The piloting output: REF and PCMD / PCMD_MAG for the flight firmware, once per loop
// pass that follows a navdata read, and the emergency sequence that takes over REF.
#pragma once

#include <array>
#include <cstdint>

#include "rc/rc_state.h"

struct at_state;
struct log_state;

inline constexpr uint32_t ref_base = 0x11540000;      // 290717696: land or stay landed
inline constexpr uint32_t ref_emergency_bit = 0x100;  // 290717952 with the base
inline constexpr uint32_t ref_takeoff_bit = 0x200;    // 290718208 with the base: fly
inline constexpr uint32_t vehicle_emergency_bit = 0x80000000;  // vehicle_state bit 31

// The mode and sticks a pass flies.
struct stick_source {
    flight_mode mode;
    std::array<float, 4> values;  // roll, pitch, vertical, yaw
};

// The pilot's mode and sticks, or the disconnection procedure's while it runs.
stick_source piloting_source(const rc_state& rc);
// The pass flies the autopilot's steering: mode '3' outside the emergency sequence. In
// pilot the program then takes the autopilot's roll and pitch (and mode) into the
// source before the output; tether flies mode '3' as '2'.
bool piloting_steered(const rc_state& rc, const stick_source& source);
// Composes the pass's commands from the source; vehicle_state is navdata's state word.
void piloting_output(rc_state& rc, at_state& at, log_state& log, uint32_t vehicle_state, bool fw2,
                     const stick_source& source);
// The vehicle's state word shows the emergency state: an idle sequence counts it as in
// force, so that the next E command of the RC bridge asks to leave it.
void emergency_seen(rc_state& rc);
