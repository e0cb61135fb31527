// The fence around the take-off point (pilot only): leaving the radius or rising above
// the ceiling starts the disconnection procedure; far beyond it, or without a usable
// fix, the vehicle lands.
#pragma once

struct program_state;

// Once per loop pass after the position source step and before the disconnection
// procedure's step.
void fence_step(program_state& s);
