// The compass's error learned from the GPS track: while the vehicle moves faster than
// 2 m/s, the direction it went over the ground by its accepted GPS samples is compared
// with the direction its own speeds give through the reported heading, and the
// difference is learned slowly. The autopilot steers with the corrected heading.
#pragma once

#include <cstdint>

#include "autopilot/velocity_steering.h"

struct geo_state;
struct heading_error_state;
struct log_state;
struct position_sample_record;

inline constexpr double heading_error_most = 1.0471975511965976;  // 60 degrees

// Once per pass with the position in use and the vehicle's ground velocity (east, north
// m/s) from its body speeds through the reported heading. A take-off starts the estimate
// again from 0. Every 2 s of accepted samples faster than 2 m/s by both measures moves
// the estimate a quarter of the way to what they show, within 60 degrees; a change of
// 5 degrees or more since the last record is logged "HDGE,<degrees>".
void heading_error_step(heading_error_state& h, log_state& log, const geo_state& geo,
                        const position_sample_record& sample, const vec2& reported_velocity, bool airborne,
                        uint32_t now_ms);

// The motion with the heading corrected by the estimate.
vehicle_motion heading_corrected(const heading_error_state& h, const vehicle_motion& reported);

// A ground velocity through the reported heading turned as the corrected heading turns it.
vec2 heading_corrected_velocity(const heading_error_state& h, const vec2& reported_velocity);
