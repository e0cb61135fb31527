// The autopilot's view of the pass, filled from the whole record.
#include "programs/step_autopilot.h"

#include "programs/state.h"

autopilot_inputs autopilot_inputs_of(const program_state& s) {
    const navdata_state& nav = s.navdata;
    return {s.frame.now_ms, {nav.vehicle_heading, nav.body_velocity}, nav.airborne, s.frame.fw2, s.rc.led_quiet};
}
