// The line-tracking sequencer's states: idle with the line set-up, fading, deciding,
// arriving, holding, line start, following the line and line end.
#include "autopilot/sequencer.h"

#include <cmath>

#include "at/compose.h"
#include "autopilot/line_following.h"
#include "autopilot/steering.h"
#include "autopilot/track.h"
#include "frame/state.h"
#include "log/log.h"

namespace {

constexpr double min_max_tilt = 0.20943951023931953;  // 12 degrees: less cannot fly the line
constexpr double fade_factor = 0.8;
constexpr double fade_floor = 0.05;
constexpr double start_tilt = 0.1;   // in units of 30 degrees, times tilt_factor
constexpr uint32_t line_end_timeout_ms = 3000;

using phase = sequencer_phase;

void set_phase(autopilot_state& ap, phase p) {
    ap.sequencer_state = static_cast<int32_t>(p);
}

void signal(program_state& s, uint32_t frequency_bits, int duration) {
    if (!s.rc.led_quiet) compose_led(s.at, 20, frequency_bits, duration);
}

// Drops everything, a target that set_target stored while the sequencer was busy too.
void reset(program_state& s) {
    autopilot_state& ap = s.autopilot;
    signal(s, led_frequency_10, 1);
    track_reset(s);
    steering_reset(s);
    ap.autopilot_flags = 0;
    set_phase(ap, phase::idle);
    ap.damping_state = static_cast<int32_t>(damping_phase::off);
}

// A straight line from the position just processed to the target. Close targets get a
// line to the north, whose direction only matters for the offsets logged.
void set_up_line(program_state& s) {
    autopilot_state& ap = s.autopilot;
    ap.line_start = ap.track_snapshot.local_position;
    vec2 w = ap.target;
    vec2_sub(w, ap.line_start);
    ap.line_length = vec2_length(w);
    double bearing = 0.0;
    if (ap.line_length > ap.target_radius) {
        bearing = std::atan2(w.x, w.y);
        wrap_angle(bearing);
    }
    vec2_set(ap.line_direction, std::sin(bearing), std::cos(bearing));
    vec2_set(ap.line_left, -std::cos(bearing), std::sin(bearing));
    log_format(s, "PLIN,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f", ap.line_start.x, ap.line_start.y, ap.target.x,
               ap.target.y, ap.line_length, ap.target_radius);
    log_format(s, "PLNV,%.6f,%.6f,%.6f,%.6f", ap.line_direction.x, ap.line_direction.y, ap.line_left.x,
               ap.line_left.y);
    ap.autopilot_flags |= line_set_bit;
    ap.autopilot_flags &= ~filters_primed_bit;
    ap.approach_distance = ap.target_radius + ap.target_radius;
    signal(s, led_frequency_1, 0);
    set_phase(ap, phase::deciding);  // acted on at the next step
}

// A target is taken up only with a fresh position and a firmware that tilts enough.
void idle(program_state& s, freshness f) {
    const autopilot_state& ap = s.autopilot;
    if (f == freshness::stale || (ap.autopilot_flags & target_set_bit) == 0 || !s.frame.fw2 ||
        s.at.max_tilt < min_max_tilt)
        return;
    set_up_line(s);
}

// Returns true when the steering has faded out and deciding follows in the same step.
bool fade(program_state& s) {
    autopilot_state& ap = s.autopilot;
    if (std::fabs(ap.steer_command.length) > fade_floor) {
        ap.steer_command.length *= fade_factor;
        return false;
    }
    steering_reset(s);
    set_phase(ap, phase::deciding);
    return true;
}

void decide(autopilot_state& ap) {
    ap.autopilot_flags &= ~filters_primed_bit;
    set_phase(ap, ap.target_polar.length >= ap.approach_distance ? phase::line_start : phase::arriving);
}

void arrive(program_state& s) {
    autopilot_state& ap = s.autopilot;
    ap.steer_components = {};
    ap.damping_state = static_cast<int32_t>(damping_phase::requested);
    if (s.rc.status_event == 0) s.rc.status_event = 3;
    set_phase(ap, phase::holding);
}

void start_line(program_state& s) {
    autopilot_state& ap = s.autopilot;
    ap.correction_state = static_cast<int32_t>(correction_phase::start);
    ap.steer_components = {start_tilt * s.at.tilt_factor, 0.0};
    line_steering(ap);
    ap.sequencer_clock = s.frame.now_ms;
    set_phase(ap, phase::following);
}

// Within the approach distance the line ends: straight at the target from here.
void follow_line(program_state& s) {
    autopilot_state& ap = s.autopilot;
    if (ap.track_offsets.along < ap.approach_distance) {
        ap.steer_components = {};
        hold_steering(ap, s.at.tilt_factor);
        ap.target_passed = ap.track_offsets.along < 0.1;
        ap.sequencer_clock = s.frame.now_ms;
        set_phase(ap, phase::line_end);
        return;
    }
    line_corrections(s);
}

// Arrived once past the target and slow, or after three seconds in any case.
void end_line(program_state& s) {
    autopilot_state& ap = s.autopilot;
    if (!ap.target_passed && ap.track_offsets.along <= 0) ap.target_passed = 1;
    hold_steering(ap, s.at.tilt_factor);
    if (ap.target_passed && std::fabs(ap.track_rates.closing_rate) <= 0.5) {
        set_phase(ap, phase::arriving);
    } else if (s.frame.now_ms - ap.sequencer_clock > line_end_timeout_ms) {
        set_phase(ap, phase::arriving);
    }
}

void step_state(program_state& s, freshness f) {
    autopilot_state& ap = s.autopilot;
    bool fresh = f == freshness::fresh;
    if (ap.sequencer_state < static_cast<int32_t>(phase::idle) ||
        ap.sequencer_state > static_cast<int32_t>(phase::line_end))
        reset(s);  // then idle in the same step
    switch (static_cast<phase>(ap.sequencer_state)) {
    case phase::idle:
        idle(s, f);
        break;
    case phase::fading:
        if (fade(s) && fresh) decide(ap);  // faded out: deciding in the same step
        break;
    case phase::deciding:
        if (fresh) decide(ap);
        break;
    case phase::arriving:
        if (fresh) arrive(s);
        break;
    case phase::holding:
        if (fresh) hold_steering(ap, s.at.tilt_factor);
        else set_phase(ap, phase::fading);
        break;
    case phase::line_start:
        if (fresh) start_line(s);
        break;
    case phase::following:
        if (fresh) follow_line(s);
        else set_phase(ap, phase::fading);
        break;
    case phase::line_end:
        if (fresh) end_line(s);
        else set_phase(ap, phase::fading);
        break;
    default:
        break;
    }
}

}  // namespace

void sequencer_step(program_state& s, freshness f) {
    autopilot_state& ap = s.autopilot;
    int32_t entry = ap.sequencer_state;
    step_state(s, f);
    if (ap.sequencer_state != entry) log_format(s, "PSQS,%d", ap.sequencer_state);
    if (ap.autopilot_flags & steer_valid_bit)
        log_format(s, "PSTK,%.3f,%.1f,%.3f,%.3f", ap.steer_command.length, degrees_of(ap.steer_command.bearing),
                   ap.steer_components.a, ap.steer_components.b);
}
