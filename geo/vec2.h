// Two-component vectors and their polar form, for the flat local frame of navigation.
//
// A vec2 serves two uses with the same operations:
//   geodetic point: x = longitude in degrees (east positive), y = latitude in degrees;
//   local vector:   x = east in metres, y = north in metres.
// Records print a geodetic point latitude first, each with "%.7f"; local metres with "%.1f".
//
// Every operation works on doubles in the order written below; the last digits of the
// records depend on it, so do not fold or reorder the arithmetic. Operations that change
// a vector change their first argument in place. The conversions of geodetic points into
// the local frame (origin and scale) are in geo/local_frame.h.
#pragma once

struct vec2 {
    double x;
    double y;
};

// length: metres for positions (unitless for a steering command); bearing: radians from
// north towards east (clockwise seen from above), in -pi..pi after vec2_to_polar.
struct polar2 {
    double length;
    double bearing;
};

inline constexpr double angle_pi = 3.141592653589793;
inline constexpr double angle_two_pi = 6.283185307179586;

// The one conversion between degrees and radians, as every record prints angles:
// r x 180 / pi, and d x pi / 180.
constexpr double degrees_of(double radians) { return radians * 180.0 / angle_pi; }
constexpr double radians_of(double degrees) { return degrees * angle_pi / 180.0; }

void vec2_set(vec2& v, double x, double y);
void vec2_clear(vec2& v);
void vec2_clear(polar2& p);
void vec2_sub(vec2& a, const vec2& b);    // a.x -= b.x; a.y -= b.y
void vec2_add(vec2& a, const vec2& b);    // a.x += b.x; a.y += b.y
void vec2_mul(vec2& a, const vec2& b);    // componentwise: a.x *= b.x; a.y *= b.y
void vec2_scale(vec2& a, double factor);  // a.x *= factor; a.y *= factor
double vec2_dot(const vec2& a, const vec2& b);    // a.x*b.x + a.y*b.y
double vec2_cross(const vec2& a, const vec2& b);  // a.x*b.y - a.y*b.x
double vec2_length(const vec2& a);                // sqrt(vec2_dot(a, a))
// length = vec2_length(a); bearing = wrap_angle(atan2(east, north)): north 0, east +pi/2,
// west -pi/2, south +pi; (0, 0) gives length 0 and bearing 0.
void vec2_to_polar(const vec2& a, polar2& out);
// The vehicle's speed over the ground, x east and y north, from its body speeds (x
// forward, y right) and its heading (radians from north towards east).
vec2 ground_velocity(const vec2& body, double heading);
// Brings the angle into -pi..pi in place: add 2pi while below -pi, then subtract 2pi
// while above pi; both bounds are kept as they are (3pi gives pi, -pi stays -pi).
void wrap_angle(double& angle);
