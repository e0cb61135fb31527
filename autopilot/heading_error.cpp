// The heading error estimate from the GPS track against the vehicle's own speeds.
#include "autopilot/heading_error.h"

#include <cmath>

#include "autopilot/autopilot_state.h"
#include "autopilot/steering.h"
#include "base/timing.h"
#include "geo/local_frame.h"
#include "log/log.h"

namespace {

constexpr uint32_t window_least_ms = 2000;   // the GPS track over at least this long
constexpr uint32_t window_most_ms = 5000;    // a longer gap starts the comparison again
constexpr double least_speed = 2.0;          // m/s by both measures
constexpr double learning_share = 0.25;      // of the difference, per comparison
constexpr double longest_pass_s = 0.5;
constexpr double log_step = 0.08726646259971647;  // 5 degrees

void start_window(heading_error_state& h, const position_sample_record& sample) {
    h.window_start = sample.position;
    h.window_ms = sample.sample_time;
    vec2_clear(h.flown);
}

// One comparison over the window that the sample ends.
void compare(heading_error_state& h, const geo_state& geo, const position_sample_record& sample) {
    double seconds = (sample.sample_time - h.window_ms) * 0.001;
    vec2 track = geo_vector_between(geo, h.window_start, sample.position);
    if (vec2_length(track) < least_speed * seconds || vec2_length(h.flown) < least_speed * seconds) return;
    polar2 by_gps, by_compass;
    vec2_to_polar(track, by_gps);
    vec2_to_polar(h.flown, by_compass);
    double seen = by_gps.bearing - by_compass.bearing;
    wrap_angle(seen);
    double step = seen - h.estimate;
    wrap_angle(step);
    h.estimate += learning_share * step;
    if (h.estimate > heading_error_most) h.estimate = heading_error_most;
    if (h.estimate < -heading_error_most) h.estimate = -heading_error_most;
    h.estimate_sin = std::sin(h.estimate);
    h.estimate_cos = std::cos(h.estimate);
}

void log_change(heading_error_state& h, log_state& log) {
    if (std::fabs(h.estimate - h.logged) < log_step) return;
    h.logged = h.estimate;
    log_format(log, "HDGE,%.1f", degrees_of(h.estimate));
}

}  // namespace

void heading_error_step(heading_error_state& h, log_state& log, const geo_state& geo,
                        const position_sample_record& sample, const vec2& reported_velocity, bool airborne,
                        uint32_t now_ms) {
    if (airborne && !h.airborne) {  // a take-off: learned afresh
        h.estimate = 0.0;
        h.window_ms = 0;
        log_change(h, log);
    }
    h.airborne = airborne ? 1 : 0;
    double dt = h.pass_ms == 0 ? 0.0 : (now_ms - h.pass_ms) * 0.001;
    if (dt > longest_pass_s) dt = longest_pass_s;
    h.pass_ms = ms_stamp(now_ms);
    if (!airborne || sample.sample_time == 0) return;
    h.flown.x += reported_velocity.x * dt;  // every pass: kept plain
    h.flown.y += reported_velocity.y * dt;
    if (sample.sample_time == h.window_ms) return;
    if (h.window_ms == 0 || sample.sample_time - h.window_ms > window_most_ms) {
        start_window(h, sample);
        return;
    }
    if (sample.sample_time - h.window_ms < window_least_ms) return;
    compare(h, geo, sample);
    log_change(h, log);
    start_window(h, sample);
}

vehicle_motion heading_corrected(const heading_error_state& h, const vehicle_motion& reported) {
    if (h.estimate == 0.0) return reported;
    vehicle_motion m = reported;
    m.heading += h.estimate;
    wrap_angle(m.heading);
    return m;
}

// Turning the heading clockwise by e turns the ground velocity the same way.
vec2 heading_corrected_velocity(const heading_error_state& h, const vec2& reported_velocity) {
    if (h.estimate == 0.0) return reported_velocity;
    const vec2& v = reported_velocity;
    return vec2{h.estimate_cos * v.x + h.estimate_sin * v.y, h.estimate_cos * v.y - h.estimate_sin * v.x};
}
