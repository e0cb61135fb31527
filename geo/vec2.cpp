// Vector operations of the local frame, in the order of operations the records rely on.
#include "geo/vec2.h"

#include <cmath>

void vec2_set(vec2& v, double x, double y) {
    v.x = x;
    v.y = y;
}

void vec2_clear(vec2& v) {
    v.x = 0.0;
    v.y = 0.0;
}

void vec2_clear(polar2& p) {
    p.length = 0.0;
    p.bearing = 0.0;
}

void vec2_sub(vec2& a, const vec2& b) {
    a.x -= b.x;
    a.y -= b.y;
}

void vec2_add(vec2& a, const vec2& b) {
    a.x += b.x;
    a.y += b.y;
}

void vec2_mul(vec2& a, const vec2& b) {
    a.x *= b.x;
    a.y *= b.y;
}

void vec2_scale(vec2& a, double factor) {
    a.x *= factor;
    a.y *= factor;
}

double vec2_dot(const vec2& a, const vec2& b) {
    return a.x * b.x + a.y * b.y;
}

double vec2_cross(const vec2& a, const vec2& b) {
    return a.x * b.y - a.y * b.x;
}

double vec2_length(const vec2& a) {
    return std::sqrt(vec2_dot(a, a));
}

// atan2 takes east first, so bearings run clockwise from north.
void vec2_to_polar(const vec2& a, polar2& out) {
    out.length = vec2_length(a);
    out.bearing = std::atan2(a.x, a.y);
    wrap_angle(out.bearing);
}

// Beyond a million radians no sane input lies, and stepping by 2pi would take too long
// (or, for huge or infinite values, never end): such angles are first reduced with fmod.
static constexpr double wrap_step_limit = 1.0e6;

void wrap_angle(double& angle) {
    if (!std::isfinite(angle)) return;
    if (std::fabs(angle) > wrap_step_limit) angle = std::fmod(angle, angle_two_pi);
    while (angle < -angle_pi) angle += angle_two_pi;
    while (angle > angle_pi) angle -= angle_two_pi;
}

vec2 ground_velocity(const vec2& body, double heading) {
    double s = std::sin(heading), c = std::cos(heading);
    return vec2{body.x * s + body.y * c, body.x * c - body.y * s};
}
