// Track estimation: once per loop pass, logs each new GPS sample in the local frame,
// the vector to the target and the along- and cross-track offsets with their trends,
// then runs the line-tracking sequencer with a fresh or a stale position.
#pragma once

struct program_state;

// Called once per loop pass, after the status frame and before the piloting output.
// Runs the sequencer (fresh) after a new sample, (stale) while the last one is more
// than 1499 ms old, and not at all otherwise.
void track_step(program_state& s);

// Clears the vector to the target, the offsets and rates and the target, line and
// filter bits; logs "PVEC,0,0,0" and "PTRK,0,0,0,0,0".
void track_reset(program_state& s);
