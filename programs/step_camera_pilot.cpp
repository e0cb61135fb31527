// pilot's flying-camera keys from the client filter: the autopilot makes its waypoint
// from them, reading the fix and the position in use and the flying bit.
#include "autopilot/waypoints.h"
#include "base/text.h"
#include "programs/step_client.h"
#include "programs/state.h"

void step_camera_key(void* record, const char* rest, const char* value) {
    program_state& s = *static_cast<program_state*>(record);
    if (text_equals(rest, "mode")) {
        camera_mode_set(s.autopilot, s.log, s.frame.now_ms, value);
    } else if (text_equals(rest, "enable")) {
        camera_enable(s.autopilot, s.bridge, s.log, s.geo, s.gps.fix_level, s.gps.position_sample.position,
                      s.navdata.airborne, value);
    }
}
