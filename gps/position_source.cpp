// Grading of new samples, the choice of the position source in use, the fix level and
// the position in use.
#include "gps/position_source.h"

#include "bridge/bridge_state.h"
#include "bridge/status_frame.h"
#include "geo/local_frame.h"
#include "gps/gps_state.h"
#include "gps/position_gate.h"
#include "log/log.h"

static constexpr int good_satellites_above = 4;
static constexpr double first_fix_hdop_below = 3.0;
static constexpr double good_hdop_below = 4.0;
static constexpr uint32_t source_silence_limit_ms = 4999;  // silent for 5000 ms or more: dropped

static const char* source_name(const gps_state& gps, const position_source& source) {
    if (&source == &gps.nmea_source) return "NMEA";
    if (&source == &gps.firmware_source) return "FLRC";
    return "????";
}

// The first good sample only records the time to first fix; only later good samples
// (quality above 0, 5 or more satellites, hdop below 4.0) raise level to 1 + quality.
void grade_sample(gps_state& gps, bridge_state& bridge, log_state& log, uint32_t now_ms, position_source& source) {
    if (source.quality <= 0 || source.satellites <= good_satellites_above) return;
    if (source.first_fix_ms == 0) {
        if (source.hdop < first_fix_hdop_below) {
            source.first_fix_ms = now_ms;
            log_format(log, "%s,TTFF,%u", source_name(gps, source), (now_ms + 500u) / 1000u);
            status_event_raise(bridge, status_event::first_fix);
        }
        return;
    }
    if (source.hdop < good_hdop_below) source.level = source.level + source.quality;
}

// For the record as it is and as the readers see it.
template <class gps_record>
static auto* chosen_source(gps_record& gps) {
    decltype(&gps.nmea_source) none = nullptr;
    switch (gps.current_source) {
        case source_choice::nmea: return &gps.nmea_source;
        case source_choice::firmware: return &gps.firmware_source;
        case source_choice::none: break;
    }
    return none;
}

const position_source* source_in_use(const gps_state& gps) { return chosen_source(gps); }

// No source in use: the fix level only tells whether any data exists, and a source with
// a new good sample becomes current (NMEA first). Its position is taken over from its
// next sample, not from the one that made it current.
static void choose_source(gps_state& gps, bridge_state& bridge) {
    gps.nmea_in_use = false;
    int old_fix_level = gps.fix_level;
    gps.fix_level = gps.nmea_source.level > 0 || gps.firmware_source.level > 0 ? 1 : 0;
    if (gps.fix_level == 0) return;
    if (old_fix_level == 0) status_event_raise(bridge, status_event::position_data);

    source_choice candidate = source_choice::none;
    if (gps.nmea_source.new_samples != 0 && gps.nmea_source.level > 1) {
        candidate = source_choice::nmea;
    } else if (gps.firmware_source.new_samples != 0 && gps.firmware_source.level > 1) {
        candidate = source_choice::firmware;
    }
    gps.nmea_source.new_samples = 0;
    gps.firmware_source.new_samples = 0;
    if (candidate == source_choice::nmea) gps.nmea_in_use = true;
    if (candidate != source_choice::none) gps.current_source = candidate;
}

static void take_over_sample(position_sample_record& sample, const geo_state& geo, uint32_t now_ms,
                             const position_source& source) {
    sample.time_of_day = source.time_of_day;
    sample.position = source.position;
    sample.local_position = geo_local_position(geo, sample.position);
    if (point_is_valid(geo.takeoff_point)) {
        sample.takeoff_distance = vec2_length(geo_vector_between(geo, sample.position, geo.takeoff_point.position));
    } else {
        sample.takeoff_distance = 0.0;
    }
    sample.sample_time = now_ms;
}

// A source in use stays in use until it has been silent for 5000 ms; a better or
// preferred source never displaces it, and the other source's samples pile up unread.
// Every new sample sets the fix level; only a good one that the gate accepts becomes
// the position in use, so a sentence without a fix only lowers the level.
static void follow_source(gps_state& gps, log_state& log, const geo_state& geo, uint32_t now_ms,
                          position_source& source) {
    if (source.new_samples == 0) {
        if (now_ms - source.updated_ms > source_silence_limit_ms) {
            gps.current_source = source_choice::none;
            gps.nmea_in_use = false;  // follows current_source; the next pass clears it anyway
        }
        return;
    }
    source.new_samples = 0;
    gps.fix_level = source.level;
    if (source.level > 1 && position_gate_admit(gps.gate, log, geo, source.position, now_ms))
        take_over_sample(gps.position_sample, geo, now_ms, source);
}

void select_position_source(gps_state& gps, bridge_state& bridge, log_state& log, const geo_state& geo,
                            const vec2& ground_velocity, uint32_t now_ms) {
    position_gate_carry(gps.gate, ground_velocity, now_ms);
    position_source* source = chosen_source(gps);
    if (source == nullptr) {
        choose_source(gps, bridge);
    } else {
        follow_source(gps, log, geo, now_ms, *source);
    }
    position_lost_step(gps, log, now_ms);
}
