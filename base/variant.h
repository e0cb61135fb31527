// Which program a translation unit is built into. The shared folders are compiled
// once per program with PROGRAM_TETHER set by the build; tether leaves out GPS,
// navigation, the autopilot and the MAVLink port. Where the programs differ, each has
// its own file (*_pilot.cpp, *_tether.cpp), which the build puts into that program only.
#pragma once

// Undefined, the name does not compile here either.
static_assert(PROGRAM_TETHER == 0 || PROGRAM_TETHER == 1,
              "the build must define PROGRAM_TETHER (0 for pilot, 1 for tether)");
