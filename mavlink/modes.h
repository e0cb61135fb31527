// The modes a ground station can show and set: each has a custom_mode number (the one
// HEARTBEAT and CURRENT_MODE carry) and, where one fits, a standard mode. The return and
// the landing can be set by a station; the RC modes are the bridge's and only shown.
// The numbers are those that stations which assume a copter's numbering already use for
// these modes, so their mode names read right.
#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>

#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"
#include "rc/rc_state.h"

// MAV_STANDARD_MODE values.
enum class standard_mode : uint8_t { non_standard = 0, position_hold = 1, safe_recovery = 5, land = 7 };

enum class custom_mode : uint32_t { fly = 2, autopilot = 4, hover = 5, return_flight = 6, land = 9 };

struct mode_entry {
    custom_mode custom;
    standard_mode standard;
    bool selectable;   // a station may set it
    const char* name;  // for a mode without a standard one
};

inline constexpr std::array<mode_entry, 5> mode_table = {{
    {custom_mode::return_flight, standard_mode::safe_recovery, true, ""},
    {custom_mode::land, standard_mode::land, true, ""},
    {custom_mode::hover, standard_mode::position_hold, false, ""},
    {custom_mode::fly, standard_mode::non_standard, false, "Fly"},
    {custom_mode::autopilot, standard_mode::non_standard, false, "Autopilot"},
}};

// The mode in force: the failsafe's return (any step but its landing) or landing, else
// the RC mode (before the first mode line the vehicle stays on the ground: land).
const mode_entry& current_mode_of(const rc_state& rc);
// The entry of a custom or standard mode number, nullptr when there is none.
const mode_entry* mode_by_custom(uint32_t number);
const mode_entry* mode_by_standard(uint32_t number);

// AVAILABLE_MODES to `to`: every mode for index 0, else the one at index (from 1). False
// for an index past the table.
bool send_available_modes(mavlink_state& m, const link_port& port, uint32_t index, const sockaddr_in& to);
void send_current_mode(mavlink_state& m, const link_port& port, const rc_state& rc, const sockaddr_in& to);
