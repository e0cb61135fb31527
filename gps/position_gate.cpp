// The innovation gate on GPS samples and the loss of the position.
#include "gps/position_gate.h"

#include "base/timing.h"
#include "geo/local_frame.h"
#include "gps/gps_state.h"
#include "log/log.h"

namespace {

constexpr double receiver_error_m = 8.0;     // two samples' errors of up to 2.5 m, with room
constexpr double speed_error_share = 0.5;    // of the speed: a compass up to 30 degrees off
constexpr double speed_error_most_s = 1.5;   // counted over at most one slow sample interval
constexpr double growth_per_s = 0.3;         // m/s: the gate's widening while nothing is accepted
constexpr double longest_carry_step_s = 0.5;  // a longer pass carries on this much

}  // namespace

double position_gate_width(double age_s, double speed) {
    double interval = age_s < speed_error_most_s ? age_s : speed_error_most_s;
    return receiver_error_m + speed_error_share * speed * interval + growth_per_s * age_s;
}

void position_gate_carry(position_gate_state& g, const vec2& ground_velocity, uint32_t now_ms) {
    double dt = g.carried_ms == 0 ? 0.0 : (now_ms - g.carried_ms) * 0.001;
    if (dt > longest_carry_step_s) dt = longest_carry_step_s;
    g.carried_ms = ms_stamp(now_ms);
    g.carried.x += ground_velocity.x * dt;  // every pass: kept plain
    g.carried.y += ground_velocity.y * dt;
    g.speed = vec2_length(ground_velocity);
}

bool position_gate_admit(position_gate_state& g, log_state& log, const geo_state& geo, const vec2& position,
                         uint32_t now_ms) {
    double off = 0.0;
    if (g.accepted_ms != 0) {
        vec2 v = geo_vector_between(geo, g.accepted_position, position);
        vec2_sub(v, g.carried);
        off = vec2_length(v);
        double width = position_gate_width((now_ms - g.accepted_ms) * 0.001, g.speed);
        if (off > width) {
            if (g.refused == 0) log_format(log, "GATE,OUT,%.1f,%.1f", off, width);
            g.refused++;
            return false;
        }
    }
    if (g.refused != 0) log_format(log, "GATE,IN,%d,%.1f", g.refused, off);
    g.refused = 0;
    g.accepted_position = position;
    vec2_clear(g.carried);
    g.accepted_ms = ms_stamp(now_ms);
    return true;
}

void position_lost_step(gps_state& gps, log_state& log, uint32_t now_ms) {
    position_gate_state& g = gps.gate;
    bool lost = g.accepted_ms == 0 || now_ms - g.accepted_ms >= position_lost_after_ms;
    if (lost == g.lost) return;
    g.lost = lost;
    if (!lost) {
        if (g.lost_ms != 0) log_format(log, "GPSL,0,%.1f", (now_ms - g.lost_ms) * 0.001);
        return;
    }
    g.lost_ms = 0;  // none accepted yet: lost since the start, without a record
    if (g.accepted_ms == 0) return;
    g.lost_ms = ms_stamp(now_ms);
    log_format(log, "GPSL,1,%d", gps.fix_level);
}

uint32_t position_lost_for_ms(const position_gate_state& g, uint32_t now_ms) {
    return g.lost ? now_ms - g.lost_ms : 0;
}

failsafe_request position_lost_request(const position_gate_state& g, log_state& log, bool flying_by_position,
                                       uint32_t now_ms) {
    if (!g.lost || !flying_by_position) return {};
    uint32_t lost_for = position_lost_for_ms(g, now_ms);
    if (lost_for < position_lost_land_ms) return {};
    log_format(log, "GPSL,LAND,%.1f", lost_for * 0.001);
    return failsafe_land_now(failsafe_reason::position_lost);
}
