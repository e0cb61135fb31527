// The autopilot's view of the pass (pilot): what its steps read of navdata, the
// firmware and the RC bridge, taken from the record by value.
#pragma once

#include "autopilot/sequencer.h"

struct program_state;

autopilot_inputs autopilot_inputs_of(const program_state& s);
