// The point record shared by the take-off, touchdown, home and waypoint positions, and
// the record of the current GPS position sample.
#pragma once

#include <cstdint>

#include "geo/vec2.h"

inline constexpr int32_t point_valid_bit = 1;     // flags bit 0: the record holds a position
inline constexpr int32_t point_altitude_bit = 2;  // flags bit 1: altitude valid (waypoint only)

struct point_record {
    int32_t flags;     // point_valid_bit, point_altitude_bit
    int32_t reserved;  // always 0; cleared whenever the record is filled
    vec2 position;     // geodetic: longitude, latitude in degrees
    double altitude;   // metres; set by the waypoint only, 0 in every other record
};

// Clears the whole record, copies the position and sets flags to 1 (valid).
void point_fill(point_record& p, const vec2& position);
void point_clear(point_record& p);
bool point_is_valid(const point_record& p);

// The current GPS position (the instance is s.gps.position_sample), filled each time a
// new sample of the position source in use is taken over.
struct position_sample_record {
    uint32_t sample_time;     // now_ms when the sample was taken over
    int32_t time_of_day;      // milliseconds since midnight of the fix
    vec2 position;            // degrees
    vec2 local_position;      // east, north metres: (position - local_origin) * metres_per_degree
    double takeoff_distance;  // metres from position to the take-off point; 0 without one
};
