// pilot's side of the RC commands (rc/rc_variant.h): the failsafe's steps with the
// return flight, and the recording's file name.
#include "rc/rc_variant.h"

#include <cstdio>
#include <ctime>

#include "autopilot/autopilot_state.h"
#include "autopilot/sequencer.h"
#include "autopilot/velocity_steering.h"
#include "autopilot/waypoints.h"
#include "base/os.h"
#include "base/timing.h"
#include "geo/geo_state.h"
#include "log/log.h"
#include "rc/disconnection_steps.h"
#include "rc/return_guard.h"

// --- The disconnection procedure's steps in pilot: it levels (from modes '2' and '3'),
// holds for the configured delay and then decides between landing and the return flight
// (climb, fly back to the take-off point with the autopilot, descend to 2.5 m over it,
// hold and decide again, at most three flights back); guards land a return that goes
// away from home or lasts too long; a lost bridge lands at once.

namespace {

constexpr int vertical = 2;                  // index of the vertical value in disc_sticks
constexpr float climb_speed = 0.5f;
constexpr uint32_t climb_ms = 3000;
constexpr float descent_speed = -0.15f;
constexpr double descent_end_m = 2.5;
constexpr double descent_least_distance_m = 2.0;  // the descent goes on only this near the point
constexpr double return_min_distance_m = 10.0;

// What one pass works with besides the procedure's own state.
struct disc_pass {
    log_state& log;
    autopilot_state& ap;
    const geo_state& geo;
    const disc_inputs& in;
};

// The hold is over: land here, or fly back with a good fix and a return point more than
// 10 m away. The distance is the one to the take-off point (0 without one), so a home
// point alone lands on the spot.
void decide(rc_state& rc, disc_pass& p) {
    rc.return_point = return_point_of(p.ap, p.geo);
    int fix = p.in.fix_level;
    double distance = p.in.takeoff_distance;
    if (fix <= 1) {
        log_format(p.log, "DISC,LAND,GPS?,%d", fix);
    } else if (!point_is_valid(rc.return_point)) {
        log_format(p.log, "DISC,LAND,RPT?");
    } else if (distance < return_min_distance_m) {
        log_format(p.log, "DISC,LAND,DIS?,%.1f", distance);
    } else if (!return_retry_allowed(rc.return_guard)) {
        log_format(p.log, "RGRD,TRYS,%d,%.1f", rc.return_guard.attempts, distance);
    } else {
        disc_set_step(rc, disc_step::climb_start);
        return;
    }
    disc_land(rc);
}

// A return that takes the vehicle away from home or lasts too long lands where it is,
// with the reason, and the autopilot lets go of the return point. Checked in every pass
// of climbing, returning and descending; returns true when it landed, and the state's
// own step is then skipped.
bool guard_lands(rc_state& rc, disc_pass& p) {
    return_guard_state& g = rc.return_guard;
    double distance = p.in.takeoff_distance;
    uint32_t now = p.in.now_ms;
    switch (return_guard_check(g, now, distance)) {
    case return_stop::none:
        return false;
    case return_stop::growing:
        log_format(p.log, "RGRD,GROW,%.1f,%.1f", distance, g.alarm_distance);
        break;
    case return_stop::away:
        log_format(p.log, "RGRD,AWAY,%.1f,%.1f", distance, g.alarm_distance);
        break;
    case return_stop::overtime:
        log_format(p.log, "RGRD,TIME,%u,%u,%.1f", (now - g.return_started_ms) / 1000u,
                   return_time_limit_ms(g) / 1000u, distance);
        break;
    }
    disc_land(rc);
    return true;
}

// The descent goes on only while the program's own distance from the point is below 2 m
// and the position is not lost; otherwise it pauses, and the autopilot steers back.
float descent_vertical(const disc_inputs& in) {
    bool over_point = in.takeoff_distance < descent_least_distance_m && !in.position_lost;
    return over_point ? descent_speed : 0.0f;
}

// The pilot is back during the return flight: the autopilot lets go of the return point.
disc_target end_return(rc_state& rc) {
    disc_end(rc);
    return disc_target::drop;
}

disc_target enter(rc_state& rc, disc_pass& p) {
    disc_take_over(rc);
    if (!mode_in_flight(rc.disc_mode) || p.in.link_lost) {
        disc_land(rc);  // a lost bridge lands at once
        return disc_target::keep;
    }
    wind_estimate_reset(p.ap);
    return_guard_arm(rc.return_guard, p.in.takeoff_distance);
    if (rc.disc_mode == flight_mode::hover) {
        rc.disc_deadline = disc_hold_end(p.in.now_ms, rc.disc_delay_s);
        disc_set_step(rc, disc_step::holding);
    } else {
        rc.disc_deadline = p.in.now_ms + 1000;
        rc.disc_mode = flight_mode::fly;
        disc_set_step(rc, disc_step::levelling);
    }
    return disc_target::drop;  // the autopilot drops any target
}

disc_target holding_step(rc_state& rc, disc_pass& p) {
    if (rc.rc_back_ms != 0) return end_return(rc);
    if (p.in.link_lost) {
        log_format(p.log, "DISC,LAND");
        disc_land(rc);
        return disc_target::drop;
    }
    if (!ms_reached(p.in.now_ms, rc.disc_deadline)) return disc_target::keep;
    rc.disc_mode = flight_mode::hover;
    decide(rc, p);
    return disc_target::drop;
}

disc_target climbing_step(rc_state& rc, disc_pass& p) {
    if (rc.rc_back_ms != 0) {
        disc_end(rc);
        return disc_target::keep;
    }
    if (guard_lands(rc, p)) return disc_target::drop;
    if (!ms_reached(p.in.now_ms, rc.disc_deadline)) return disc_target::keep;
    rc.disc_sticks[vertical] = 0.0f;
    rc.disc_mode = flight_mode::autopilot;  // the autopilot flies to the return point
    disc_set_step(rc, disc_step::returning);
    return disc_target::return_point;
}

disc_target levelling_step(rc_state& rc, disc_pass& p) {
    if (rc.rc_back_ms != 0) {
        disc_end(rc);
    } else if (ms_reached(p.in.now_ms, rc.disc_deadline)) {
        rc.disc_mode = flight_mode::hover;
        rc.disc_deadline = disc_hold_end(p.in.now_ms, rc.disc_delay_s);
        disc_set_step(rc, disc_step::holding);
    }
    return disc_target::keep;
}

// Still hovering in mode '1', now climbing.
disc_target climb_start_step(rc_state& rc, disc_pass& p) {
    if (rc.rc_back_ms != 0) {
        disc_end(rc);
        return disc_target::keep;
    }
    return_guard_attempt(rc.return_guard, p.in.now_ms);
    rc.disc_sticks[vertical] = climb_speed;
    rc.disc_deadline = p.in.now_ms + climb_ms;
    disc_set_step(rc, disc_step::climbing);
    return disc_target::keep;
}

// A target the sequencer never took up keeps mode '3' hovering until the pilot is back
// or the time limit lands it.
disc_target returning_step(rc_state& rc, disc_pass& p) {
    if (rc.rc_back_ms != 0) return end_return(rc);
    if (guard_lands(rc, p)) return disc_target::drop;
    if (sequencer_holding(p.ap)) {
        // Still steering over the target on the way down, against the hover's drift.
        rc.disc_sticks[vertical] = descent_vertical(p.in);
        disc_set_step(rc, disc_step::descending);
    }
    return disc_target::keep;
}

disc_target descending_step(rc_state& rc, disc_pass& p) {
    if (rc.rc_back_ms != 0) return end_return(rc);
    if (guard_lands(rc, p)) return disc_target::drop;
    rc.disc_sticks[vertical] = descent_vertical(p.in);
    if (!(p.in.altitude > descent_end_m)) {
        rc.disc_sticks[vertical] = 0.0f;  // steering on over the target until the decision
        rc.disc_deadline = p.in.now_ms + 1000;  // hold one second, then decide again
        disc_set_step(rc, disc_step::holding);
    }
    return disc_target::keep;
}

}  // namespace

disc_target disc_pilot_step(rc_state& rc, log_state& log, autopilot_state& ap, const geo_state& geo,
                            const disc_inputs& in) {
    disc_pass p{log, ap, geo, in};
    switch (rc.disc_state) {
    case disc_step::landing:
        disc_landing_step(rc);
        return disc_target::keep;
    case disc_step::levelling: return levelling_step(rc, p);
    case disc_step::holding: return holding_step(rc, p);  // after a descent the target is still held until here
    case disc_step::climb_start: return climb_start_step(rc, p);
    case disc_step::climbing: return climbing_step(rc, p);
    case disc_step::returning: return returning_step(rc, p);
    case disc_step::descending: return descending_step(rc, p);
    default: return enter(rc, p);  // the entry, and any value outside the procedure's states
    }
}

// --- pilot starts a recording into a file named after the local date and time.

// "1,20240131_235959"
void recording_on_value(os_api& os, char* out, size_t size) {
    tm local{};
    os.local_time(&local);
    snprintf(out, size, "1,%4d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}
