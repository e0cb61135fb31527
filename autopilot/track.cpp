// Track estimation over the current position sample.
#include "autopilot/track.h"

#include "autopilot/sequencer.h"
#include "autopilot/steering.h"
#include "log/log.h"

namespace {

constexpr uint32_t stale_after_ms = 1499;  // a sample older than this is stale
constexpr int32_t day_ms = 86400000;

// Seconds between two fixes by their time of day; a fix after midnight follows one
// before it. Only 1 to 2000 ms count, anything else gives 0.0.
double fix_interval(int32_t time_of_day, int32_t previous) {
    // Wrapping 32-bit arithmetic: a corrupt time of day must not overflow a signed int.
    auto dt = static_cast<int32_t>(static_cast<uint32_t>(time_of_day) - static_cast<uint32_t>(previous));
    if (dt <= 0) dt = static_cast<int32_t>(static_cast<uint32_t>(dt) + static_cast<uint32_t>(day_ms));
    if (static_cast<uint32_t>(dt) - 1u >= 2000u) return 0.0;
    return dt * 0.001;
}

// The offsets from the line and their trends, one filter sample per fix. The filters
// start again, primed with this sample, whenever the line or the decision is new.
void track_line(autopilot_state& ap, log_state& log, const vec2& to_target) {
    ap.track_offsets.along = vec2_cross(to_target, ap.line_left);
    ap.track_offsets.cross = vec2_cross(to_target, ap.line_direction);
    if ((ap.autopilot_flags & filters_primed_bit) == 0) {
        trend_filter_reset(ap.along_filter);
        trend_filter_reset(ap.cross_filter);
        ap.autopilot_flags |= filters_primed_bit;
    }
    ap.track_rates.closing_rate = -trend_filter_update(ap.along_filter, ap.track_offsets.along);
    ap.track_rates.cross_rate = trend_filter_update(ap.cross_filter, ap.track_offsets.cross);
    log_format(log, "PTRK,%.1f,%.3f,%.1f,%.3f,%d", ap.track_offsets.along, ap.track_rates.closing_rate,
               ap.track_offsets.cross, ap.track_rates.cross_rate, ap.cross_filter.crossing);
}

void track_target(autopilot_state& ap, log_state& log, const position_sample_record& p) {
    ap.sample_interval = fix_interval(p.time_of_day, ap.track_snapshot.time_of_day);
    vec2 v = ap.target;
    vec2_sub(v, p.local_position);
    vec2_to_polar(v, ap.target_polar);
    log_format(log, "PVEC,%.1f,%.1f,%.3f", ap.target_polar.length, degrees_of(ap.target_polar.bearing),
               ap.sample_interval);
    if (ap.autopilot_flags & line_set_bit) track_line(ap, log, v);
}

}  // namespace

void track_step(autopilot_state& ap, at_state& at, bridge_state& bridge, log_state& log,
                const position_sample_record& p, const autopilot_inputs& in) {
    if (p.sample_time == ap.track_snapshot.sample_time) {
        // Until a first sample arrives sample_time is 0: stale from 1.5 s after start.
        if (in.now_ms - p.sample_time <= stale_after_ms) return;
        sequencer_step(ap, at, bridge, log, in, freshness::stale);
        return;
    }
    if (in.airborne) {
        log_format(log, "PPOS,%.1f,%.1f,%.1f,%.1f", p.local_position.x, p.local_position.y,
                   degrees_of(in.motion.heading), p.takeoff_distance);
        if (ap.autopilot_flags & target_set_bit) track_target(ap, log, p);
    }
    ap.track_snapshot = p;
    sequencer_step(ap, at, bridge, log, in, freshness::fresh);
}
