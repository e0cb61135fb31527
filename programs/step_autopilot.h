// The autopilot's view of the pass (pilot): what its steps read of navdata, the
// firmware and the RC bridge, taken from the record by value.
#pragma once

#include "autopilot/sequencer.h"

struct program_state;

// The vehicle's motion as navdata reports it, the compass uncorrected.
vehicle_motion reported_motion(const program_state& s);
autopilot_inputs autopilot_inputs_of(const program_state& s);
// The vehicle flies by its position: airborne, and the return flight is under way or,
// outside the procedure, mode '3' has a target.
bool flying_by_position(const program_state& s);
