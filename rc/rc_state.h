// The RC commands' part of the state record: the flight mode and sticks the bridge
// commands, the disconnection procedure and the emergency sequence of the piloting
// output. The link itself (framing, status frame, watchdog) is the bridge's.
#pragma once

#include <array>
#include <cstdint>

#include "base/failsafe_request.h"
#include "geo/point.h"
#include "rc/return_guard.h"

// The flight modes of the RC bridge's mode lines, valued as the lines and the records
// write them ("RX,1,...", "FMOD,1").
enum class flight_mode : int {
    none = 0,         // no mode line yet
    land = '0',       // land, or stay on the ground
    hover = '1',      // the sticks; roll and pitch at zero hold the position
    fly = '2',        // the sticks as they are
    autopilot = '3',  // pilot: the autopilot's roll and pitch; tether flies it as '2'
};

// The mode's character, as the records print it.
inline char mode_char(flight_mode mode) { return static_cast<char>(mode); }
// Modes '1', '2' and '3' fly; any other lands or stays on the ground.
inline bool mode_in_flight(flight_mode mode) {
    return mode == flight_mode::hover || mode == flight_mode::fly || mode == flight_mode::autopilot;
}

// The emergency sequence of the piloting output (rc/piloting.cpp): the RC bridge's E
// command asks to enter or to leave the emergency state, REF carries the emergency bit
// until the vehicle's state word shows the change, and the sticks at '0' end each half.
enum class emergency_phase : int {
    idle = 0,
    entering = 1,  // E: REF with the emergency bit until the vehicle is in emergency
    entered = 2,   // the vehicle is in emergency: waits for the sticks at '0'
    in_force = 3,  // sticks at '0', or the vehicle went into emergency by itself
    leaving = 4,   // E again: REF with the emergency bit until the vehicle left it
    left = 5,      // the vehicle left it: waits for the sticks at '0'
};

// The disconnection procedure's steps (rc/disconnection.cpp).
// The steps after the entry are each program's own (rc/rc_pilot.cpp and
// rc/rc_tether.cpp): pilot levels in step 2, tether hovers in it and has no
// other step.
enum class disc_step : int {
    entry = 0,
    landing = 1,
    levelling = 2,    // pilot
    hovering = 2,     // tether
    holding = 3,      // pilot, from here on
    climb_start = 4,  // 4 to 7: the return flight
    climbing = 5,
    returning = 6,
    descending = 7,
};

struct rc_state {
    // RC command set.
    flight_mode rc_mode;              // of the last accepted mode line, none before one
    std::array<float, 4> rc_sticks;   // roll, pitch, vertical, yaw
    bool led_quiet;                   // command B: the sequencer's LED signals are off (pilot)
    int disc_delay_s;                 // command C field 10: hold time of the disconnection
    bool rc_video_on_usb;             // command C field 9 (fw2): recording by command V allowed
    int video_channel;                // 0..3, stepped by command V
    bool rc_config_pending;           // command C queued its entries; cleared once they drained
    // Command C's flight settings as last queued for the firmware (0 before the first):
    // tilt in radians, vertical speed in mm/s, yaw speed in radians/s, altitude limit in mm.
    double rc_tilt_max, rc_vz_max, rc_yaw_speed;
    int rc_altitude_max_mm;

    // The emergency sequence; while it is not idle, REF alone goes out.
    emergency_phase emergency;

    // Disconnection procedure.
    uint32_t disc_started_ms;         // 0 = not active
    failsafe_reason disc_reason;      // why it started, or why it last landed at once
    disc_step disc_state;
    uint32_t disc_deadline;
    uint32_t rc_back_ms;              // last mode line while active; 0 at the entry
    flight_mode disc_mode;
    std::array<float, 4> disc_sticks;
    // Started by a limit or a ground station: the bridge keeps sending the pilot's lines,
    // so only a mode other than this one takes control back. none for any other reason.
    flight_mode disc_hold_mode;
    // pilot's return flight.
    point_record return_point;        // copied when the hold ends and the decision is taken
    return_guard_state return_guard;  // armed at the entry, checked while flying back
};
