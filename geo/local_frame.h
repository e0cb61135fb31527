// The flat local frame: a geodetic point becomes east and north metres by subtracting
// the local origin and scaling each component by the metres per degree at the origin's
// latitude (the start values hold until the first take-off with a good fix).
#pragma once

#include "geo/geo_state.h"
#include "geo/vec2.h"

inline constexpr double metres_per_degree_longitude = 92958.0;
inline constexpr double metres_per_degree_latitude = 110908.0;

// Start-up value of the frame: metres_per_degree = (92958.0, 110908.0), origin (0, 0).
// Called once by state_reset, right after the record is zeroed, before anything else runs.
void geo_start(geo_state& geo);

// The WGS-84 lengths of one degree at a latitude in degrees: x = of longitude (the
// parallel), y = of latitude (the meridian).
vec2 wgs84_metres_per_degree(double latitude_deg);

// A take-off with a good fix: the origin moves to the position, and the scale becomes
// the one at its latitude.
void geo_set_origin(geo_state& geo, const vec2& position);

// The take-off and touchdown points, which navdata sets where the flying bit changes.
// The take-off point holds only from a take-off to the next change of the flying bit:
// every change forgets it first.
void geo_forget_takeoff(geo_state& geo);
// A take-off with a good fix at position: the take-off point, and the origin with it.
void geo_takeoff(geo_state& geo, const vec2& position);
// A landing with a good fix at position; without one the touchdown point of an earlier
// landing stays.
void geo_touchdown(geo_state& geo, const vec2& position);

// Local position of a geodetic point p: copy p, subtract local_origin, scale by
// metres_per_degree (east, north metres).
vec2 geo_local_position(const geo_state& geo, const vec2& point);

// Vector in metres from geodetic point `from` to geodetic point `to`: copy `to`,
// subtract `from` (degrees), scale by metres_per_degree. Its vec2_to_polar gives the
// distance and the bearing from `from` to `to`.
vec2 geo_vector_between(const geo_state& geo, const vec2& from, const vec2& to);
