// The return flight's guards: distance growing, distance beyond the alarm's, time.
#include "rc/return_guard.h"

#include "base/timing.h"

namespace {

constexpr uint32_t check_period_ms = 1000;
// Growth below this per second does not count: a hover's creep and the GPS error's walk
// are slower than a vehicle carried away, and slow drifts meet the other two guards.
constexpr double growth_least_m = 0.2;
constexpr double longest_limit_s = 2000000.0;  // keeps the limit inside the wrap-safe range

// Every comparison, a second apart, that finds the vehicle further away (by more than
// growth_least_m) extends the run; one that does not ends it.
bool grown_too_long(return_guard_state& g, uint32_t now, double distance) {
    if (g.check_ms == 0) {
        g.check_ms = ms_stamp(now);
        g.check_distance = distance;
        return false;
    }
    if (now - g.check_ms < check_period_ms) return false;
    if (distance > g.check_distance + growth_least_m) {
        if (g.growing_since_ms == 0) g.growing_since_ms = g.check_ms;
    } else {
        g.growing_since_ms = 0;
    }
    g.check_ms = ms_stamp(now);
    g.check_distance = distance;
    return g.growing_since_ms != 0 && now - g.growing_since_ms >= return_growing_ms;
}

}  // namespace

void return_guard_arm(return_guard_state& g, double distance) {
    g = return_guard_state{};
    g.alarm_distance = distance;
}

void return_guard_attempt(return_guard_state& g, uint32_t now_ms) {
    g.attempts++;
    if (g.return_started_ms == 0) g.return_started_ms = ms_stamp(now_ms);
}

uint32_t return_time_limit_ms(const return_guard_state& g) {
    double s = g.alarm_distance / return_least_speed;
    if (!(s < longest_limit_s)) s = longest_limit_s;
    if (s < 0.0) s = 0.0;
    return static_cast<uint32_t>(s * 1000.0) + return_spare_ms;
}

return_stop return_guard_check(return_guard_state& g, uint32_t now_ms, double distance) {
    if (distance > g.alarm_distance + return_away_margin_m) return return_stop::away;
    if (g.return_started_ms != 0 && now_ms - g.return_started_ms > return_time_limit_ms(g))
        return return_stop::overtime;
    if (grown_too_long(g, now_ms, distance)) return return_stop::growing;
    return return_stop::none;
}
