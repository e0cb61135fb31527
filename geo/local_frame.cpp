// The local frame's scale and the two conversions every position user repeats.
#include "geo/local_frame.h"

void geo_start(geo_state& geo) {
    vec2_set(geo.metres_per_degree, metres_per_degree_longitude, metres_per_degree_latitude);
}

vec2 geo_local_position(const geo_state& geo, const vec2& point) {
    vec2 v = point;
    vec2_sub(v, geo.local_origin);
    vec2_mul(v, geo.metres_per_degree);
    return v;
}

// Always destination minus start.
vec2 geo_vector_between(const geo_state& geo, const vec2& from, const vec2& to) {
    vec2 v = to;
    vec2_sub(v, from);
    vec2_mul(v, geo.metres_per_degree);
    return v;
}
