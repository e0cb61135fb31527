// The fence's step (pilot only): it reads the position source's fix as well.
#include "programs/step_limits.h"

#include "limits/fence.h"
#include "programs/state.h"

void fence_step(program_state& s) {
    position_reading position{s.gps.fix_level, s.gps.position_sample.takeoff_distance};
    limit_act(s, fence_check(s.limits, s.bridge, s.log, s.rc, s.geo, limits_vehicle_reading(s), position));
}
