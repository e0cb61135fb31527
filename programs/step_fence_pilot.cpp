// The fence's step (pilot only): it reads the position source's fix as well.
#include "programs/step_limits.h"

#include "limits/fence.h"
#include "programs/state.h"
#include "programs/step_rc.h"

void fence_step(program_state& s) {
    failsafe_act(s, fence_check(s.limits, s.bridge, s.log, s.rc, s.gps, s.geo, limits_vehicle_reading(s)));
}
