// pilot's steps in the loop's pass: GPS, fence, autopilot and the MAVLink port.
#include "programs/program_hooks.h"

#include "autopilot/steering.h"
#include "autopilot/track.h"
#include "geo/local_frame.h"
#include "gps/position_source.h"
#include "log/log.h"
#include "programs/loop.h"
#include "programs/state.h"
#include "programs/step_autopilot.h"
#include "programs/step_limits.h"
#include "programs/step_mavlink.h"

void hook_start_values(program_state& s) {
    geo_start(s.geo);  // the fixed metres per degree of longitude and latitude
}

void hook_prepare(program_state& s) {
    steering_reset(s.autopilot, s.log);
    track_reset(s.autopilot, s.log);
    mavlink_start(s);
}

void hook_position_steps(program_state& s) {
    // The source is selected before the fence step of the same pass, with the clock read after the
    // last wait, or in loop_prepare on the first pass.
    select_position_source(s.gps, s.bridge, s.geo, s.frame.now_ms);
    fence_step(s);
}

void hook_track_step(program_state& s) {
    // Called on every pass, with or without navdata, and ahead of step_piloting.
    track_step(s.autopilot, s.at, s.bridge, s.log, s.gps.position_sample, autopilot_inputs_of(s));
}

void hook_after_commands(program_state& s) { mavlink_step(s); }

void hook_serve_ready(program_state& s, const fd_bits& ready, int& ready_count) {
    // Lowers the caller's count through the reference: with two descriptors ready, one is left for
    // the loop's later entries.
    if (take_ready(ready, ready_count, s.net.mavlink_socket.fd)) {
        mavlink_receive(s);
    }
}

void hook_exit(program_state& s) { mavlink_stop(s); }

void loop_sync_log(program_state& s) {
    // Checked once a pass, just before the wait; a backlog equal to the threshold is not yet
    // synced.
    if (s.log.log_bytes - s.log.log_synced_bytes > log_sync_threshold) log_sync(s.log);
}
