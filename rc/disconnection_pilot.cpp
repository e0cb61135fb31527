// The disconnection procedure's steps in pilot: it levels (from modes '2' and '3'),
// holds for the configured delay and then decides between landing and the return flight
// (climb, fly back to the take-off point with the autopilot, descend to 2.5 m over it,
// hold and decide again, at most three flights back); guards land a return that goes
// away from home or lasts too long; a lost bridge lands at once.
#include "rc/disconnection.h"

#include "autopilot/sequencer.h"
#include "autopilot/target.h"
#include "autopilot/velocity_steering.h"
#include "programs/state.h"
#include "log/log.h"
#include "rc/disconnection_steps.h"
#include "rc/return_guard.h"
#include "base/timing.h"

static constexpr int vertical = 2;                  // index of the vertical value in disc_sticks
static constexpr float climb_speed = 0.5f;
static constexpr uint32_t climb_ms = 3000;
static constexpr float descent_speed = -0.15f;
static constexpr double descent_end_m = 2.5;
static constexpr double return_min_distance_m = 10.0;

// The hold is over: land here, or fly back with a good fix and a return point more than
// 10 m away. The distance is the one to the take-off point (0 without one), so a home
// point alone lands on the spot.
static void decide(program_state& s) {
    rc_state& rc = s.rc;
    rc.return_point = point_is_valid(s.geo.takeoff_point) ? s.geo.takeoff_point : s.autopilot.home_point;
    int fix = s.gps.fix_level;
    double distance = s.gps.position_sample.takeoff_distance;
    if (fix <= 1) {
        log_format(s.log, "DISC,LAND,GPS?,%d", fix);
    } else if (!point_is_valid(rc.return_point)) {
        log_format(s.log, "DISC,LAND,RPT?");
    } else if (distance < return_min_distance_m) {
        log_format(s.log, "DISC,LAND,DIS?,%.1f", distance);
    } else if (!return_retry_allowed(rc.return_guard)) {
        log_format(s.log, "RGRD,TRYS,%d,%.1f", rc.return_guard.attempts, distance);
    } else {
        disc_set_step(rc, disc_step::climb_start);
        return;
    }
    disc_land(rc);
}

// The autopilot lets go of any target, the return point among them.
void disc_drop_target(program_state& s) { set_target(s.autopilot, s.geo, s.log, nullptr); }

// A return that takes the vehicle away from home or lasts too long lands where it is,
// with the reason. Checked in every pass of climbing, returning and descending; returns
// true when it landed, and the state's own step is then skipped.
static bool guard_lands(program_state& s) {
    rc_state& rc = s.rc;
    return_guard_state& g = rc.return_guard;
    double distance = s.gps.position_sample.takeoff_distance;
    uint32_t now = s.frame.now_ms;
    switch (return_guard_check(g, now, distance)) {
    case return_stop::none:
        return false;
    case return_stop::growing:
        log_format(s.log, "RGRD,GROW,%.1f,%.1f", distance, g.alarm_distance);
        break;
    case return_stop::away:
        log_format(s.log, "RGRD,AWAY,%.1f,%.1f", distance, g.alarm_distance);
        break;
    case return_stop::overtime:
        log_format(s.log, "RGRD,TIME,%u,%u,%.1f", (now - g.return_started_ms) / 1000u,
                   return_time_limit_ms(g) / 1000u, distance);
        break;
    }
    set_target(s.autopilot, s.geo, s.log, nullptr);
    disc_land(rc);
    return true;
}

// The pilot is back during the return flight: the autopilot lets go of the return point.
static void end_return(program_state& s) {
    set_target(s.autopilot, s.geo, s.log, nullptr);
    disc_end(s.rc);
}

void start_landing(program_state& s) {
    rc_state& rc = s.rc;
    if (!disconnection_active(rc)) start_disconnection(s);
    if (rc.disc_state == disc_step::landing) return;
    set_target(s.autopilot, s.geo, s.log, nullptr);
    rc.rc_back_ms = 0;
    rc.disc_sticks = {};
    log_format(s.log, "DISC,LAND,GCS");
    disc_land(rc);
}

static void enter(program_state& s) {
    rc_state& rc = s.rc;
    rc.rc_back_ms = 0;
    rc.disc_sticks = {};
    if (!mode_in_flight(rc.disc_mode) || s.bridge.rc_link < 0) {
        disc_land(rc);  // a lost bridge lands at once
        return;
    }
    set_target(s.autopilot, s.geo, s.log, nullptr);  // the autopilot drops any target
    wind_estimate_reset(s.autopilot);
    return_guard_arm(rc.return_guard, s.gps.position_sample.takeoff_distance);
    if (rc.disc_mode == flight_mode::hover) {
        rc.disc_deadline = disc_hold_end(s.frame.now_ms, rc.disc_delay_s);
        disc_set_step(rc, disc_step::holding);
    } else {
        rc.disc_deadline = s.frame.now_ms + 1000;
        rc.disc_mode = flight_mode::fly;
        disc_set_step(rc, disc_step::levelling);
    }
}

void disc_program_step(program_state& s) {
    rc_state& rc = s.rc;
    uint32_t now = s.frame.now_ms;
    switch (rc.disc_state) {
    case disc_step::landing:
        disc_landing_step(rc);
        break;
    case disc_step::levelling:
        if (rc.rc_back_ms != 0) {
            disc_end(rc);
        } else if (ms_reached(now, rc.disc_deadline)) {
            rc.disc_mode = flight_mode::hover;
            rc.disc_deadline = disc_hold_end(now, rc.disc_delay_s);
            disc_set_step(rc, disc_step::holding);
        }
        break;
    case disc_step::holding:  // after a descent the target is still held until here
        if (rc.rc_back_ms != 0) {
            end_return(s);
        } else if (s.bridge.rc_link < 0) {
            log_format(s.log, "DISC,LAND");
            set_target(s.autopilot, s.geo, s.log, nullptr);
            disc_land(rc);
        } else if (ms_reached(now, rc.disc_deadline)) {
            set_target(s.autopilot, s.geo, s.log, nullptr);
            rc.disc_mode = flight_mode::hover;
            decide(s);
        }
        break;
    case disc_step::climb_start:  // still hovering in mode '1', now climbing
        if (rc.rc_back_ms != 0) {
            disc_end(rc);
        } else {
            return_guard_attempt(rc.return_guard, now);
            rc.disc_sticks[vertical] = climb_speed;
            rc.disc_deadline = now + climb_ms;
            disc_set_step(rc, disc_step::climbing);
        }
        break;
    case disc_step::climbing:
        if (rc.rc_back_ms != 0) {
            disc_end(rc);
        } else if (!guard_lands(s) && ms_reached(now, rc.disc_deadline)) {
            rc.disc_sticks[vertical] = 0.0f;
            rc.disc_mode = flight_mode::autopilot;  // the autopilot flies to the return point
            set_target(s.autopilot, s.geo, s.log, &rc.return_point.position);
            disc_set_step(rc, disc_step::returning);
        }
        break;
    case disc_step::returning:
        // A target the sequencer never took up keeps mode '3' hovering until the pilot
        // is back or the time limit lands it.
        if (rc.rc_back_ms != 0) {
            end_return(s);
        } else if (!guard_lands(s) && sequencer_holding(s.autopilot)) {
            // Still steering over the target on the way down, against the hover's drift.
            rc.disc_sticks[vertical] = descent_speed;
            disc_set_step(rc, disc_step::descending);
        }
        break;
    case disc_step::descending:
        if (rc.rc_back_ms != 0) {
            end_return(s);
        } else if (!guard_lands(s) && !(s.navdata.vehicle_altitude > descent_end_m)) {
            rc.disc_sticks[vertical] = 0.0f;  // steering on over the target until the decision
            rc.disc_deadline = now + 1000;  // hold one second, then decide again
            disc_set_step(rc, disc_step::holding);
        }
        break;
    default:  // the entry, and any value outside the procedure's states
        enter(s);
        break;
    }
}
