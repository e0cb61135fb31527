// NMEA sentences from the RC bridge: GGA positions feed the NMEA position source, and one
// valid RMC date sets the system clock once per run while that source is in use.
#pragma once

#include <cstdint>

struct bridge_state;
struct gps_state;
struct log_state;
struct os_api;

// Called by the RC line framing with a NUL-terminated line that begins with '$'.
// Lines whose second character is 'G' and that are at most 127 characters long are
// decoded; every line is then written to the event log as received, except an RMC
// sentence whose status is not 'A', which is dropped without a record. The first fix and
// the first data are status events; the clock is set through os.
void nmea_line(gps_state& gps, bridge_state& bridge, log_state& log, os_api& os, uint32_t now_ms, const char* line);
