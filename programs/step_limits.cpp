// The battery limit's step, and the actions of every limit on the disconnection procedure.
#include "programs/step_limits.h"

#include "programs/state.h"
#include "programs/step_rc.h"
#include "rc/disconnection.h"

vehicle_reading limits_vehicle_reading(const program_state& s) {
    const navdata_state& nav = s.navdata;
    return {nav.airborne != 0, nav.battery_level, nav.vehicle_altitude, s.frame.now_ms};
}

void limit_act(program_state& s, limit_action action) {
    switch (action) {
    // Puts the procedure back at its entry step with a new start time even if one is running;
    // unlike a lost link, it keeps rc_mode as the hold mode.
    case limit_action::start_procedure: start_disconnection_for_limit(s.rc, s.log, s.frame.now_ms); break;
    // Needs no running procedure: disconnection_land starts one if none is active, then moves it
    // straight to landing.
    case limit_action::land: step_disconnection_land(s); break;
    case limit_action::none: break;
    }
}

void battery_limit_step(program_state& s) {
    limit_act(s, battery_limit_check(s.limits, s.bridge, s.log, s.rc, limits_vehicle_reading(s)));
}
