// The line-tracking sequencer: lays a line from the vehicle to a new target, follows it
// with small corrections, steers straight at the target near the end, and holds over it.
// Its output is steer_command, flown by target steering in mode '3'.
#pragma once

#include "autopilot/autopilot_state.h"

struct program_state;

enum class freshness { stale, fresh };

// One step; track estimation calls it after a new GPS sample (fresh) and on every pass
// while the last sample is more than 1499 ms old (stale). Logs "PSQS,%d" on a change of
// state and "PSTK,..." whenever steering is valid.
void sequencer_step(program_state& s, freshness f);

// The vehicle holds over the target (the return flight waits for this before descending).
inline bool sequencer_holding(const autopilot_state& ap) {
    return ap.sequencer_state == static_cast<int32_t>(sequencer_phase::holding);
}
