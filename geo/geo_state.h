// The part of the state record that belongs to navigation geometry (pilot only): the
// geodetic scale, the local origin, and the take-off and touchdown points that navdata
// intake records at take-off and landing.
#pragma once

#include "geo/point.h"
#include "geo/vec2.h"

struct geo_state {
    // x: metres per degree of longitude, y: per degree of latitude. (92958.0, 110908.0)
    // from start-up until a take-off with a good fix sets the WGS-84 values at the
    // origin's latitude (geo_set_origin).
    vec2 metres_per_degree;
    // Degrees; (0, 0) until the first take-off with a good fix (navdata intake sets it
    // to the position in use then). A local vector keeps the origin it was computed with.
    vec2 local_origin;
    // Set through navdata intake: cleared at every take-off and landing, filled at a
    // take-off with a good fix. Read by position-source selection and the autopilot.
    point_record takeoff_point;
    // Set through navdata intake at a landing with a good fix; otherwise kept.
    point_record touchdown_point;
};
