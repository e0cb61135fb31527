// The start-up configuration: the piloting mode and the entries queued once before
// the loop's first pass, which fetch the flight firmware's control answers and put it
// under the program's own configuration identifiers and settings.
#pragma once

#include "base/variant.h"

struct at_state;

// fw2: the flight firmware's major version is 2 or more.
void queue_startup_configuration(at_state& at, bool fw2);

// The navdata options mask asked for with fw2: the demo and the checksum, and in pilot
// the GPS option (bit 27), which tether does not use.
inline constexpr const char* startup_navdata_options = PROGRAM_TETHER ? "0x02000001" : "0x0a000001";
