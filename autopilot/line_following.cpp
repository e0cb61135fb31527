// Following the line: nudges of the forward and left components once per fresh sample,
// and sideways pulses that pull a vehicle far off the line back or counter a fast
// crossing of it. Gains times tilt_factor are tilts in units of 30 degrees.
#include "autopilot/line_following.h"

#include <cmath>

#include "autopilot/steering.h"
#include "frame/state.h"
#include "rc/timing.h"

namespace {

constexpr uint32_t settle_ms = 1000;           // the start values hold for the first second
constexpr double max_desired_closing = 3.0;
constexpr double closing_dead_band = 0.1;
constexpr double forward_nudge = 0.0005;
constexpr double off_line_ratio = 0.2;         // |cross| / radius beyond which b is nudged
constexpr double sideways_nudge = 0.002;
constexpr double pulse_tilt = 0.1;
constexpr double counter_min_rate = 0.4;
constexpr uint32_t counter_gap_ms = 500;       // after the end of the last pulse
constexpr double pull_ratio = 0.8;
constexpr uint32_t pull_gap_ms = 2000;
constexpr int32_t pulse_min_ms = 400;
constexpr int32_t pulse_max_ms = 2200;

using phase = correction_phase;

void set_phase(autopilot_state& ap, phase p) {
    ap.correction_state = static_cast<int32_t>(p);
}

// The rounded pulse length in ms for a gain in seconds per unit; a huge (or not a
// number) product is the longest pulse rather than an overflowing conversion.
int32_t pulse_ms(double factor, double seconds_per_unit) {
    double ms = factor * seconds_per_unit * 1000.0 + 0.5;
    if (!(ms < static_cast<double>(pulse_max_ms))) return pulse_max_ms;
    auto n = static_cast<int32_t>(ms);
    return n < pulse_min_ms ? pulse_min_ms : n;
}

void start_pulse(program_state& s, int32_t sign, int32_t length, phase p) {
    autopilot_state& ap = s.autopilot;
    ap.correction_sign = sign;
    ap.correction_length = length;
    set_phase(ap, p);
    ap.correction_deadline = s.frame.now_ms + static_cast<uint32_t>(ap.correction_length);
    ap.steer_components.b += ap.correction_step * ap.correction_sign;
}

// Closing rate in proportion to the distance left, at most 3 radii per four samples.
void forward_correction(autopilot_state& ap, double tilt_factor) {
    double desired = std::fabs(ap.track_offsets.along) / ap.target_radius;
    if (desired > max_desired_closing) desired = max_desired_closing;
    double e = desired - ap.track_rates.closing_rate;
    if (std::fabs(e) > closing_dead_band)
        ap.steer_components.a += e > 0 ? forward_nudge * tilt_factor : -forward_nudge * tilt_factor;
}

void sideways_correction(autopilot_state& ap, double tilt_factor, double r) {
    if (r > off_line_ratio)
        ap.steer_components.b += ap.track_offsets.cross > 0 ? -sideways_nudge * tilt_factor
                                                            : sideways_nudge * tilt_factor;
}

// Watching: a crossing fast enough is countered, a vehicle far off the line pulled back.
void watch(program_state& s, double r) {
    const autopilot_state& ap = s.autopilot;
    uint32_t since_last = s.frame.now_ms - ap.correction_deadline;
    int32_t crossing = ap.cross_filter.crossing;
    if (crossing != 0) {
        double rate = std::fabs(ap.track_rates.cross_rate);
        if (rate >= counter_min_rate && since_last >= counter_gap_ms)
            start_pulse(s, -crossing, pulse_ms(rate, 0.8), phase::countering);
    } else if (r > pull_ratio && since_last >= pull_gap_ms) {
        start_pulse(s, ap.track_offsets.cross > 0 ? -1 : 1, pulse_ms(r, 1.5), phase::pulling);
    }
}

void end_pulse_when_due(program_state& s) {
    autopilot_state& ap = s.autopilot;
    if (!ms_reached(s.frame.now_ms, ap.correction_deadline)) return;
    ap.steer_components.b -= ap.correction_step * ap.correction_sign;  // the pulse is taken back
    set_phase(ap, phase::watching);
}

void pulses(program_state& s, double r) {
    autopilot_state& ap = s.autopilot;
    switch (static_cast<phase>(ap.correction_state)) {
    case phase::start:
        ap.correction_step = pulse_tilt * s.at.tilt_factor;
        ap.correction_deadline = s.frame.now_ms;
        ap.correction_length = 0;
        ap.correction_sign = 0;
        set_phase(ap, phase::watching);
        break;
    case phase::watching:
        watch(s, r);
        break;
    case phase::pulling:
        // Crossing the line ends a pull at once.
        if (ap.cross_filter.crossing != 0) ap.correction_deadline = s.frame.now_ms;
        end_pulse_when_due(s);
        break;
    case phase::countering:
        end_pulse_when_due(s);
        break;
    default:
        break;
    }
}

}  // namespace

void line_corrections(program_state& s) {
    autopilot_state& ap = s.autopilot;
    if (s.frame.now_ms - ap.sequencer_clock < settle_ms) return;
    double tilt_factor = s.at.tilt_factor;
    forward_correction(ap, tilt_factor);
    double r = std::fabs(ap.track_offsets.cross) / ap.target_radius;
    sideways_correction(ap, tilt_factor, r);
    pulses(s, r);
    line_steering(ap);
}
