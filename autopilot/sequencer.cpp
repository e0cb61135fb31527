// The line-tracking sequencer's states: idle with the line set-up, fading, deciding,
// arriving, holding, line start, following the line and line end.
#include "autopilot/sequencer.h"

#include <cmath>

#include "at/at_state.h"
#include "at/compose.h"
#include "autopilot/steering.h"
#include "autopilot/velocity_steering.h"
#include "base/timing.h"
#include "bridge/bridge_state.h"
#include "bridge/status_frame.h"
#include "log/log.h"

namespace {

constexpr double min_max_tilt = 0.20943951023931953;  // 12 degrees: less cannot fly the line
constexpr double fade_factor = 0.8;
constexpr double fade_floor = 0.05;
constexpr uint32_t line_end_timeout_ms = 3000;
constexpr uint32_t arrival_hold_ms = 2000;  // within the radius this long counts as arrived

using phase = sequencer_phase;

// One step's view of the pass: what it writes and what it reads.
struct step_context {
    autopilot_state& ap;
    at_state& at;
    bridge_state& bridge;
    log_state& log;
    const autopilot_inputs& in;
};

void set_phase(autopilot_state& ap, phase p) {
    ap.sequencer_state = p;
}

void signal(step_context& c, uint32_t frequency_bits, int duration) {
    if (!c.in.led_quiet) compose_led(c.at, 20, frequency_bits, duration);
}

// Drops everything, a target that set_target stored while the sequencer was busy too.
void reset(step_context& c) {
    autopilot_state& ap = c.ap;
    signal(c, led_frequency_10, 1);
    track_reset(c.ap, c.log);
    steering_reset(c.ap, c.log);
    ap.autopilot_flags = 0;
    set_phase(ap, phase::idle);
}

// A straight line from the position just processed to the target. Close targets get a
// line to the north, whose direction only matters for the offsets logged.
void set_up_line(step_context& c) {
    autopilot_state& ap = c.ap;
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
    log_format(c.log, "PLIN,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f", ap.line_start.x, ap.line_start.y, ap.target.x,
               ap.target.y, ap.line_length, ap.target_radius);
    log_format(c.log, "PLNV,%.6f,%.6f,%.6f,%.6f", ap.line_direction.x, ap.line_direction.y, ap.line_left.x,
               ap.line_left.y);
    ap.autopilot_flags |= line_set_bit;
    ap.autopilot_flags &= ~filters_primed_bit;
    ap.approach_distance = ap.target_radius + ap.target_radius;
    // Straight at the target while deciding and starting the line: with a fix a second
    // these steps take seconds in which the vehicle would only hover.
    steering_goal_set(ap, steer_goal::target);
    signal(c, led_frequency_1, 0);
    set_phase(ap, phase::deciding);  // acted on at the next step
}

// A target is taken up only with a fresh position and a firmware that tilts enough.
void idle(step_context& c, freshness f) {
    const autopilot_state& ap = c.ap;
    if (f == freshness::stale || (ap.autopilot_flags & target_set_bit) == 0 || !c.in.fw2 ||
        c.at.max_tilt < min_max_tilt)
        return;
    set_up_line(c);
}

// Returns true when the steering has faded out and deciding follows in the same step.
bool fade(step_context& c) {
    autopilot_state& ap = c.ap;
    if (std::fabs(ap.steer_command.length) > fade_floor) {
        ap.steer_command.length *= fade_factor;
        return false;
    }
    steering_reset(c.ap, c.log);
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
void arrive(step_context& c) {
    autopilot_state& ap = c.ap;
    steering_goal_set(ap, steer_goal::target);
    uint32_t now = c.in.now_ms;
    if (ap.target_polar.length > ap.target_radius) {
        ap.inside_since_ms = 0;
        return;
    }
    if (ap.inside_since_ms == 0) ap.inside_since_ms = ms_stamp(now);  // 0 means outside
    if (now - ap.inside_since_ms < arrival_hold_ms) return;
    status_event_raise(c.bridge, status_event::arriving);
    set_phase(ap, phase::holding);
}

void start_line(step_context& c) {
    autopilot_state& ap = c.ap;
    steering_goal_set(ap, steer_goal::line);
    ap.sequencer_clock = c.in.now_ms;
    set_phase(ap, phase::following);
}

// Within the approach distance the line ends: straight at the target from here.
void follow_line(step_context& c) {
    autopilot_state& ap = c.ap;
    if (ap.track_offsets.along < ap.approach_distance) {
        steering_goal_set(ap, steer_goal::target);
        ap.target_passed = ap.track_offsets.along < 0.1;
        ap.sequencer_clock = c.in.now_ms;
        set_phase(ap, phase::line_end);
    }
}

// Past the target and slow, or after three seconds in any case, the arrival begins.
void end_line(step_context& c) {
    autopilot_state& ap = c.ap;
    steering_goal_set(ap, steer_goal::target);
    if (!ap.target_passed && ap.track_offsets.along <= 0) ap.target_passed = 1;
    if (ap.target_passed && std::fabs(ap.track_rates.closing_rate) <= 0.5) {
        begin_arrival(ap);
    } else if (c.in.now_ms - ap.sequencer_clock > line_end_timeout_ms) {
        begin_arrival(ap);
    }
}

// Stale samples: the steering lets go and fades out.
void start_fading(autopilot_state& ap) {
    steering_goal_set(ap, steer_goal::none);
    set_phase(ap, phase::fading);
}

void step_state(step_context& c, freshness f) {
    autopilot_state& ap = c.ap;
    bool fresh = f == freshness::fresh;
    // reset, or any other value outside 0..7, starts the machine afresh.
    auto number = static_cast<int32_t>(ap.sequencer_state);
    if (number < static_cast<int32_t>(phase::idle) || number > static_cast<int32_t>(phase::line_end))
        reset(c);  // then idle in the same step
    switch (ap.sequencer_state) {
    case phase::idle:
        idle(c, f);
        break;
    case phase::fading:
        if (fade(c) && fresh) decide(ap);  // faded out: deciding in the same step
        break;
    case phase::deciding:
        if (fresh) decide(ap);
        break;
    case phase::arriving:
        if (fresh) arrive(c);
        else start_fading(ap);
        break;
    case phase::holding:
        if (fresh) steering_goal_set(ap, steer_goal::target);
        else start_fading(ap);
        break;
    case phase::line_start:
        if (fresh) start_line(c);
        break;
    case phase::following:
        if (fresh) follow_line(c);
        else start_fading(ap);
        break;
    case phase::line_end:
        if (fresh) end_line(c);
        else start_fading(ap);
        break;
    default:
        break;
    }
}

}  // namespace

void sequencer_step(autopilot_state& ap, at_state& at, bridge_state& bridge, log_state& log,
                    const autopilot_inputs& in, freshness f) {
    step_context c{ap, at, bridge, log, in};
    phase entry = ap.sequencer_state;
    step_state(c, f);
    if (f == freshness::fresh) velocity_steering_update(ap, in.motion, at.max_tilt, in.now_ms);
    if (ap.sequencer_state != entry) log_format(log, "PSQS,%d", static_cast<int>(ap.sequencer_state));
    if (ap.autopilot_flags & steer_valid_bit)
        log_format(log, "PSTK,%.3f,%.1f,%.3f,%.3f", ap.steer_command.length, degrees_of(ap.steer_command.bearing),
                   ap.steer_components.along, ap.steer_components.left);
}
