// The disconnection procedure's steps in pilot (rc/disconnection_pilot.cpp), with what
// they read of the position, the take-off point and the autopilot.
#pragma once

#include <cstdint>

#include "rc/disconnection.h"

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
    int rc_link;              // the bridge's: -1 once the link is lost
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
