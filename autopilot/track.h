// Track estimation: once per loop pass, logs each new GPS sample in the local frame,
// the vector to the target and the along- and cross-track offsets with their trends,
// then runs the line-tracking sequencer with a fresh or a stale position.
#pragma once

#include "autopilot/sequencer.h"

struct position_sample_record;

// Called once per loop pass, after the status frame and before the piloting output.
// Runs the sequencer (fresh) after a new sample, (stale) while the last one is more
// than 1499 ms old, and not at all otherwise. sample: the position in use.
void track_step(autopilot_state& ap, at_state& at, bridge_state& bridge, log_state& log,
                const position_sample_record& sample, const autopilot_inputs& in);
