// tether has none of pilot's own steps or start values: no GPS, fence, autopilot or
// MAVLink port, and it never syncs its log.
#include "programs/program_hooks.h"

#include "programs/loop.h"

void hook_start_values(program_state&) {}
void hook_prepare(program_state&) {}
void hook_position_steps(program_state&) {}
void hook_track_step(program_state&) {}
void hook_after_commands(program_state&) {}
void hook_serve_ready(program_state&, const fd_bits&, int&) {}
void hook_exit(program_state&) {}
void loop_sync_log(program_state&) {}
