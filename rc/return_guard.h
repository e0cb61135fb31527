// The guards of the return flight: a return that takes the vehicle further from home,
// or lasts too long, lands where it is; and after a landing decision that finds the
// vehicle still far from home, it may fly back again only a limited number of times.
// Only pilot flies back; the code is shared, and tether never calls it.
#pragma once

#include <cstdint>

struct return_guard_state {
    double alarm_distance;          // metres from the take-off point at the procedure's start
    uint32_t return_started_ms;     // now_ms of the first climb of the return; 0 before
    int attempts;                   // climbs started in this procedure
    uint32_t check_ms;              // now_ms of the last once-a-second comparison; 0 before
    double check_distance;          // the distance at that comparison
    uint32_t growing_since_ms;      // since when every comparison found it further; 0 if not
};

// Why a return flight stops and lands.
enum class return_stop { none, growing, away, overtime };

inline constexpr int return_retries_max = 2;            // flights back after the first
inline constexpr uint32_t return_growing_ms = 15000;    // further at each second this long
inline constexpr double return_away_margin_m = 30.0;    // beyond the distance at the alarm
inline constexpr double return_least_speed = 0.5;       // m/s: the time limit's speed
inline constexpr uint32_t return_spare_ms = 60000;      // and its margin

// At the procedure's start, with the distance from the take-off point then.
void return_guard_arm(return_guard_state& g, double distance);

// A climb starts a flight back.
void return_guard_attempt(return_guard_state& g, uint32_t now_ms);

// Another flight back is allowed after a landing decision that found it far away.
inline bool return_retry_allowed(const return_guard_state& g) { return g.attempts <= return_retries_max; }

// The milliseconds the whole return may last: the distance at the alarm at 0.5 m/s,
// plus a minute.
uint32_t return_time_limit_ms(const return_guard_state& g);

// Once per pass during the return, with the current distance from the take-off point.
return_stop return_guard_check(return_guard_state& g, uint32_t now_ms, double distance);
