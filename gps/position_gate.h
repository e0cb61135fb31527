// The gate on the position in use: a good sample is believed only when it lies within
// what the vehicle could have flown since the last accepted one, and a position with no
// accepted sample for 3 s counts as lost.
#pragma once

#include <cstdint>

#include "base/failsafe_request.h"
#include "geo/vec2.h"
#include "gps/gps_state.h"

struct geo_state;
struct log_state;

inline constexpr uint32_t position_lost_after_ms = 3000;  // no sample accepted this long: lost
inline constexpr uint32_t position_lost_land_ms = 15000;  // lost this long while flying by it: land

// How far (metres) a sample may lie from the carried position: the receiver's error
// twice over, what the vehicle's own speed may be off over one sample interval, and a
// slow growth with the time since the last accepted sample, so that a position that
// really moved is believed again in the end while a jump of 20 m stays refused for
// 10 s and more.
double position_gate_width(double age_s, double speed);

// Once per pass, before the samples are judged: moves the carried position on by the
// vehicle's ground speed (east, north m/s) since the last pass.
void position_gate_carry(position_gate_state& g, const vec2& ground_velocity, uint32_t now_ms);

// A good sample of the source in use at position (degrees): true when it is accepted,
// which makes it the new carried position. The first sample of a run of refused ones is
// logged "GATE,OUT,<metres off>,<gate metres>", the next accepted one
// "GATE,IN,<samples refused>,<metres off>". The first sample ever is accepted.
bool position_gate_admit(position_gate_state& g, log_state& log, const geo_state& geo, const vec2& position,
                         uint32_t now_ms);

// Once per pass after the samples: the position is lost when no sample was accepted for
// position_lost_after_ms (or none yet). Once a sample has been accepted the change is
// logged: "GPSL,1,<fix level>" when it is lost, "GPSL,0,<seconds lost>" when a sample is
// accepted again.
void position_lost_step(gps_state& gps, log_state& log, uint32_t now_ms);

inline bool position_lost(const position_gate_state& g) { return g.lost; }

// Milliseconds since the position was lost (0 while it is not).
uint32_t position_lost_for_ms(const position_gate_state& g, uint32_t now_ms);

// Once per pass: when the position has been lost for position_lost_land_ms while the
// vehicle flies by it (the return flight, or mode '3' with a target), asks the failsafe
// to land where the vehicle is, with "GPSL,LAND,<seconds lost>"; otherwise asks nothing.
failsafe_request position_lost_request(const position_gate_state& g, log_state& log, bool flying_by_position,
                                       uint32_t now_ms);
