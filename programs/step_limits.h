// The safety limits' steps: each limit reads the vehicle and writes its own records,
// and the step hands what it asks of the failsafe on at once, so that the failsafe's
// records follow the limit's in the same pass.
#pragma once

#include "limits/limits.h"

struct program_state;

// Once per loop pass, before the disconnection procedure's step.
void battery_limit_step(program_state& s);
// pilot: once per loop pass after the position source and before the battery limit
// (programs/step_fence_pilot.cpp).
void fence_step(program_state& s);

// What the limits read of the vehicle in this pass.
vehicle_reading limits_vehicle_reading(const program_state& s);
