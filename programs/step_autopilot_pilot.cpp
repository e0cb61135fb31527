// The autopilot's view of the pass, filled from the whole record.
#include "programs/step_autopilot.h"

#include "autopilot/heading_error.h"
#include "autopilot/target.h"
#include "programs/state.h"
#include "rc/disconnection_pilot.h"

vehicle_motion reported_motion(const program_state& s) {
    return {s.navdata.vehicle_heading, s.navdata.body_velocity};
}

// The autopilot steers with the heading corrected by what the GPS track taught it.
autopilot_inputs autopilot_inputs_of(const program_state& s) {
    const navdata_state& nav = s.navdata;
    vehicle_motion motion = heading_corrected(s.autopilot.heading_error, reported_motion(s));
    return {s.frame.now_ms, motion, nav.airborne, s.frame.fw2, s.rc.led_quiet};
}

bool flying_by_position(const program_state& s) {
    if (s.navdata.airborne == 0) return false;
    if (disconnection_active(s.rc)) return disc_flying_back(s.rc);
    return s.rc.rc_mode == flight_mode::autopilot && autopilot_has_target(s.autopilot);
}
