// The battery limit's step, and what every limit reads of the vehicle.
#include "programs/step_limits.h"

#include "programs/state.h"
#include "programs/step_rc.h"

vehicle_reading limits_vehicle_reading(const program_state& s) {
    const navdata_state& nav = s.navdata;
    return {nav.airborne != 0, nav.battery_level, nav.vehicle_altitude, s.frame.now_ms};
}

void battery_limit_step(program_state& s) {
    failsafe_act(s, battery_limit_check(s.limits, s.bridge, s.log, s.rc, limits_vehicle_reading(s)));
}
