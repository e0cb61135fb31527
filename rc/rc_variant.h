// What the two programs' RC commands differ in (rc/rc_pilot.cpp, rc/rc_tether.cpp):
// the failsafe's steps after its entry (pilot levels, holds and decides between landing
// and the return flight, with what it reads of the position, the take-off point and the
// autopilot; tether hovers, then lands), and the value of the command that starts a
// recording.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rc/disconnection.h"

struct os_api;

// The userbox command's value that starts recording: pilot names the file after the
// local date and time, tether's recorder names it itself.
void recording_on_value(os_api& os, char* out, size_t size);

// tether: one pass of the failsafe's steps while it is active; link_lost: the bridge's
// link is lost.
void disc_tether_step(rc_state& rc, log_state& log, uint32_t now_ms, bool link_lost);

// pilot.
struct autopilot_state;
struct geo_state;

// What a pass asks of the autopilot's target. The program sets it at once after the
// pass, through the autopilot's set_target; letting go writes no record.
enum class disc_target {
    keep,
    drop,          // the autopilot lets go of any target
    return_point,  // the autopilot flies to rc_state::return_point
};

// What the steps read of the rest of the program, as values.
struct disc_inputs {
    uint32_t now_ms;
    bool link_lost;           // the bridge's link is lost
    double altitude;          // navdata's vehicle altitude in metres
    int fix_level;            // the GPS fix level
    double takeoff_distance;  // metres from the take-off point (0 without one)
    bool position_lost;       // no GPS sample accepted for 3 s: the autopilot hovers
};

// The return flight is under way: climbing, returning or descending.
inline bool disc_flying_back(const rc_state& rc) {
    return rc.disc_state == disc_step::climb_start || rc.disc_state == disc_step::climbing ||
           rc.disc_state == disc_step::returning || rc.disc_state == disc_step::descending;
}

// One pass of the steps while the procedure is active.
disc_target disc_pilot_step(rc_state& rc, log_state& log, autopilot_state& ap, const geo_state& geo,
                            const disc_inputs& in);
