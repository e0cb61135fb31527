// The event loop: time-driven steps once per pass, one command datagram to the
// flight firmware, a wait of at most 100 ms, then the readable descriptors in order.
#pragma once

struct program_state;
struct fd_bits;

// Runs until the wait fails, and returns that error number, or until a stop request
// (SIGTERM, SIGINT) ends the run, and returns 0: at once on the ground, in flight once
// the vehicle is down or has hovered (programs/stop_request.h).
int event_loop(program_state& s);

// The pieces of the loop, for tests that step it pass by pass.
void loop_prepare(program_state& s);
void loop_timed_steps(program_state& s);
void loop_send_commands(program_state& s);
// The frequent records do not cost an fsync each: loop_sync_log, of the variant
// contract (programs/program_variant.h).
// After the wait: the stop requests; true when the loop is to end.
bool loop_stop_step(program_state& s);
void loop_serve_ready(program_state& s, const fd_bits& ready, int ready_count);
// An entry is served while the ready count lasts, its descriptor is open and ready.
bool take_ready(const fd_bits& ready, int& ready_count, int fd);
