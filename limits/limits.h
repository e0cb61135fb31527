// The safety limits, both opt-in: a low-battery limit (-b PERCENT) and, in pilot, a
// fence around the take-off point (-f RADIUS, -a CEILING). A limit reached starts the
// disconnection procedure as the RC bridge's D command does, or lands at once.
#pragma once

#include <span>

#include "limits/limits_state.h"

struct program_state;

// Start-up, after BOOT: checks the option values, records the limits armed; 0 to go
// on, or -1 with "LIMT,BAD,..." logged and the reason in complaint, for start-up to
// refuse with.
int limits_start(program_state& s, std::span<char> complaint);

// Once per loop pass, before the disconnection procedure's step.
void battery_limit_step(program_state& s);

// The last limit event, for the ground-station link: a reader that remembers count
// sees every new event once.
inline const last_limit_event& limits_last_event(const limits_state& limits) { return limits.last; }
