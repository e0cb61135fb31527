// The line-tracking sequencer's states: idle with the line set-up, fading, deciding,
// arriving, holding, line start, following the line and line end.
#include "autopilot/sequencer.h"

#include <cmath>

#include "at/compose.h"
#include "autopilot/steering.h"
#include "autopilot/track.h"
#include "autopilot/velocity_steering.h"
#include "programs/state.h"
#include "log/log.h"
#include "bridge/status_frame.h"
#include "base/timing.h"

namespace {

constexpr double min_max_tilt = 0.20943951023931953;  // 12 degrees: less cannot fly the line
constexpr double fade_factor = 0.8;
constexpr double fade_floor = 0.05;
constexpr uint32_t line_end_timeout_ms = 3000;
constexpr uint32_t arrival_hold_ms = 2000;  // within the radius this long counts as arrived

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
    log_format(s.log, "PLIN,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f", ap.line_start.x, ap.line_start.y, ap.target.x,
               ap.target.y, ap.line_length, ap.target_radius);
    log_format(s.log, "PLNV,%.6f,%.6f,%.6f,%.6f", ap.line_direction.x, ap.line_direction.y, ap.line_left.x,
               ap.line_left.y);
    ap.autopilot_flags |= line_set_bit;
    ap.autopilot_flags &= ~filters_primed_bit;
    ap.approach_distance = ap.target_radius + ap.target_radius;
    // Straight at the target while deciding and starting the line: with a fix a second
    // these steps take seconds in which the vehicle would only hover.
    steering_goal_set(ap, steer_goal::target);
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

// Arriving steers onto the target; the time within the radius counts from here.
void begin_arrival(autopilot_state& ap) {
    ap.inside_since_ms = 0;
    steering_goal_set(ap, steer_goal::target);
    set_phase(ap, phase::arriving);
}

void decide(autopilot_state& ap) {
    ap.autopilot_flags &= ~filters_primed_bit;
    if (ap.target_polar.length >= ap.approach_distance)
        set_phase(ap, phase::line_start);
    else
        begin_arrival(ap);
}

// Arrived only once the distance has stayed within the radius for the hold time, however
// the vehicle came there (a line ending early, a short line, pushed off the line).
void arrive(program_state& s) {
    autopilot_state& ap = s.autopilot;
    steering_goal_set(ap, steer_goal::target);
    uint32_t now = s.frame.now_ms;
    if (ap.target_polar.length > ap.target_radius) {
        ap.inside_since_ms = 0;
        return;
    }
    if (ap.inside_since_ms == 0) ap.inside_since_ms = ms_stamp(now);  // 0 means outside
    if (now - ap.inside_since_ms < arrival_hold_ms) return;
    status_event_raise(s.bridge, status_event::arriving);
    set_phase(ap, phase::holding);
}

void start_line(program_state& s) {
    autopilot_state& ap = s.autopilot;
    steering_goal_set(ap, steer_goal::line);
    ap.sequencer_clock = s.frame.now_ms;
    set_phase(ap, phase::following);
}

// Within the approach distance the line ends: straight at the target from here.
void follow_line(program_state& s) {
    autopilot_state& ap = s.autopilot;
    if (ap.track_offsets.along < ap.approach_distance) {
        steering_goal_set(ap, steer_goal::target);
        ap.target_passed = ap.track_offsets.along < 0.1;
        ap.sequencer_clock = s.frame.now_ms;
        set_phase(ap, phase::line_end);
    }
}

// Past the target and slow, or after three seconds in any case, the arrival begins.
void end_line(program_state& s) {
    autopilot_state& ap = s.autopilot;
    steering_goal_set(ap, steer_goal::target);
    if (!ap.target_passed && ap.track_offsets.along <= 0) ap.target_passed = 1;
    if (ap.target_passed && std::fabs(ap.track_rates.closing_rate) <= 0.5) {
        begin_arrival(ap);
    } else if (s.frame.now_ms - ap.sequencer_clock > line_end_timeout_ms) {
        begin_arrival(ap);
    }
}

// Stale samples: the steering lets go and fades out.
void start_fading(autopilot_state& ap) {
    steering_goal_set(ap, steer_goal::none);
    set_phase(ap, phase::fading);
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
        else start_fading(ap);
        break;
    case phase::holding:
        if (fresh) steering_goal_set(ap, steer_goal::target);
        else start_fading(ap);
        break;
    case phase::line_start:
        if (fresh) start_line(s);
        break;
    case phase::following:
        if (fresh) follow_line(s);
        else start_fading(ap);
        break;
    case phase::line_end:
        if (fresh) end_line(s);
        else start_fading(ap);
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
    if (f == freshness::fresh) velocity_steering_update(s);
    if (ap.sequencer_state != entry) log_format(s.log, "PSQS,%d", ap.sequencer_state);
    if (ap.autopilot_flags & steer_valid_bit)
        log_format(s.log, "PSTK,%.3f,%.1f,%.3f,%.3f", ap.steer_command.length, degrees_of(ap.steer_command.bearing),
                   ap.steer_components.a, ap.steer_components.b);
}
