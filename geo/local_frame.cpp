// The local frame's scale and the two conversions every position user repeats.
#include "geo/local_frame.h"

#include <cmath>

namespace {

constexpr double wgs84_semi_major_m = 6378137.0;
constexpr double wgs84_flattening = 1.0 / 298.257223563;
constexpr double wgs84_e2 = wgs84_flattening * (2.0 - wgs84_flattening);  // first eccentricity squared

}  // namespace

void geo_start(geo_state& geo) {
    vec2_set(geo.metres_per_degree, metres_per_degree_longitude, metres_per_degree_latitude);
}

// Meridian radius a(1-e2)/w^3 and prime vertical radius a/w with w = sqrt(1 - e2 sin^2),
// the latter times cos for the parallel, each over one degree.
vec2 wgs84_metres_per_degree(double latitude_deg) {
    double phi = radians_of(latitude_deg);
    double sin_phi = std::sin(phi);
    double w = std::sqrt(1.0 - wgs84_e2 * sin_phi * sin_phi);
    double meridian = wgs84_semi_major_m * (1.0 - wgs84_e2) / (w * w * w);
    double parallel = wgs84_semi_major_m / w * std::cos(phi);
    constexpr double one_degree = radians_of(1.0);  // in radians
    return vec2{parallel * one_degree, meridian * one_degree};
}

void geo_set_origin(geo_state& geo, const vec2& position) {
    geo.local_origin = position;
    geo.metres_per_degree = wgs84_metres_per_degree(position.y);
}

void geo_forget_takeoff(geo_state& geo) {
    point_clear(geo.takeoff_point);
}

void geo_takeoff(geo_state& geo, const vec2& position) {
    point_fill(geo.takeoff_point, position);
    geo_set_origin(geo, position);
}

void geo_touchdown(geo_state& geo, const vec2& position) {
    point_fill(geo.touchdown_point, position);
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
