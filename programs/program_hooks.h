// The hooks for what only pilot has (GPS, fence, autopilot, MAVLink port): its start
// values and its steps, each one call in the loop's pass. Each program has its own
// file of them (programs/program_hooks_pilot.cpp, programs/program_hooks_tether.cpp).
#pragma once

struct program_state;
struct fd_bits;

// state_reset, after the zero fill: pilot's own start values.
void hook_start_values(program_state& s);
// loop_prepare, after LOOP,1: the autopilot's steering and track, the MAVLink port.
void hook_prepare(program_state& s);
// loop_timed_steps, before the battery limit: the position source, then the fence.
void hook_position_steps(program_state& s);
// loop_timed_steps, after the status frame: the line-tracking sequencer when a sample
// is new or stale.
void hook_track_step(program_state& s);
// event_loop, after the command datagram went out: the MAVLink port's own pass.
void hook_after_commands(program_state& s);
// loop_serve_ready, after the navdata socket: the MAVLink port.
void hook_serve_ready(program_state& s, const fd_bits& ready, int& ready_count);

// exit_handler, before the log closes: the MAVLink port's stored timestamp.
void hook_exit(program_state& s);

// An entry is served while the ready count lasts, its descriptor is open and ready.
bool take_ready(const fd_bits& ready, int& ready_count, int fd);
