// The start-up configuration: the piloting mode and the entries queued once before
// the loop's first pass, which fetch the flight firmware's control answers and put it
// under the program's own configuration identifiers and settings.
#pragma once

struct at_state;

// fw2: the flight firmware's major version is 2 or more.
void queue_startup_configuration(at_state& at, bool fw2);

// The navdata options mask asked for with fw2 (at/startup_config_pilot.cpp,
// at/startup_config_tether.cpp): tether does not use the GPS option, bit 27.
extern const char startup_navdata_options[];
