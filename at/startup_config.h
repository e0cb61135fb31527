// The start-up configuration: the piloting mode and the entries queued once before
// the loop's first pass, which fetch the flight firmware's control answers and put it
// under the program's own configuration identifiers and settings.
#pragma once

struct program_state;

void queue_startup_configuration(program_state& s);
