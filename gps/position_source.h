// Position sources and fix tracking: grading each new sample, choosing the source in
// use, the fix level, and the current position sample in the local metric frame.
#pragma once

#include <cstdint>

#include "geo/vec2.h"

struct bridge_state;
struct geo_state;
struct gps_state;
struct log_state;
struct position_source;

// Called right after a new sample was stored in a source, before new_samples counts it:
// records the time to first fix ("NMEA,TTFF,%u" / "FLRC,TTFF,%u") once per source, and
// raises level to 1 + quality for a good sample taken after the first fix. source is one
// of gps's two; the first fix is a status event.
void grade_sample(gps_state& gps, bridge_state& bridge, log_state& log, uint32_t now_ms, position_source& source);

// The source in use (NMEA or the flight firmware's), or nullptr while none is.
const position_source* source_in_use(const gps_state& gps);

// Once at the top of every loop pass: keeps or drops the source in use, picks a new one
// (NMEA preferred) when none is in use, sets fix_level and nmea_in_use, and takes over
// new good samples of the source in use that the gate accepts into position_sample, in
// the local frame of geo; then finds whether the position is lost (gps/position_gate.h).
// ground_velocity: the vehicle's own east and north speed in m/s, which carries the
// gate's position on. The first data of any source is a status event.
void select_position_source(gps_state& gps, bridge_state& bridge, log_state& log, const geo_state& geo,
                            const vec2& ground_velocity, uint32_t now_ms);
