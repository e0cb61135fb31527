// The disconnection procedure's steps. pilot levels (from modes '2' and '3'), holds for
// the configured delay and then decides between landing and the return flight (climb,
// fly back to the take-off point with the autopilot, descend to 2.5 m, hold and decide
// again); a lost bridge lands at once. tether hovers (one second after a lost link) and
// then lands.
#include "rc/disconnection.h"

#include <algorithm>

#if !PROGRAM_TETHER
#include "autopilot/sequencer.h"
#include "autopilot/target.h"
#endif
#include "frame/state.h"
#include "log/log.h"
#include "rc/timing.h"

// Longer holds than this are cut to it: it keeps the deadline within the range of the
// wrap-safe comparison (2^31 ms), and is far beyond any battery.
static constexpr int longest_hold_s = 2000000;

static uint32_t ms_after(uint32_t now_ms, int seconds) {
    return now_ms + 1000u * static_cast<uint32_t>(std::clamp(seconds, 1, longest_hold_s));
}

void start_disconnection(program_state& s) {
    rc_state& rc = s.rc;
    rc.disc_started_ms = ms_stamp(s.frame.now_ms);
    rc.disc_mode = rc.rc_mode;
    rc.disc_sticks = rc.rc_sticks;  // sent at most once, until the entry step clears them
    rc.disc_state = static_cast<int>(disc_step::entry);
    rc.disc_hold_mode = 0;
    if (rc.disc_mode != 0)
        log_format(s, "DISC,ALRM,%c", rc.disc_mode);
    else
        log_format(s, "DISC,ALRM,");  // no mode line has come yet
}

void start_disconnection_for_limit(program_state& s) {
    start_disconnection(s);
    s.rc.disc_hold_mode = s.rc.rc_mode;
}

static void set_state(rc_state& rc, disc_step step) { rc.disc_state = static_cast<int>(step); }

static void land(rc_state& rc) {
    rc.disc_mode = '0';
    set_state(rc, disc_step::landing);
}

static void end_procedure(rc_state& rc) { rc.disc_started_ms = 0; }

static bool mode_in_flight(int mode) { return mode == '1' || mode == '2' || mode == '3'; }

#if !PROGRAM_TETHER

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
        log_format(s, "DISC,LAND,GPS?,%d", fix);
    } else if (!point_is_valid(rc.return_point)) {
        log_format(s, "DISC,LAND,RPT?");
    } else if (distance < return_min_distance_m) {
        log_format(s, "DISC,LAND,DIS?,%.1f", distance);
    } else {
        set_state(rc, disc_step::climb_start);
        return;
    }
    land(rc);
}

// The autopilot lets go of any target, the return point among them.
static void drop_target(program_state& s) { set_target(s, nullptr); }

// The pilot is back during the return flight: the autopilot lets go of the return point.
static void end_return(program_state& s) {
    set_target(s, nullptr);
    end_procedure(s.rc);
}

void start_landing(program_state& s) {
    rc_state& rc = s.rc;
    if (!disconnection_active(rc)) start_disconnection(s);
    if (static_cast<disc_step>(rc.disc_state) == disc_step::landing) return;
    set_target(s, nullptr);
    rc.rc_back_ms = 0;
    rc.disc_sticks = {};
    log_format(s, "DISC,LAND,GCS");
    land(rc);
}

static void enter(program_state& s) {
    rc_state& rc = s.rc;
    rc.rc_back_ms = 0;
    rc.disc_sticks = {};
    if (!mode_in_flight(rc.disc_mode) || rc.rc_link < 0) {
        land(rc);  // a lost bridge lands at once
        return;
    }
    set_target(s, nullptr);  // the autopilot drops any target
    if (rc.disc_mode == '1') {
        rc.disc_deadline = ms_after(s.frame.now_ms, rc.disc_delay_s);
        set_state(rc, disc_step::holding);
    } else {
        rc.disc_deadline = s.frame.now_ms + 1000;
        rc.disc_mode = '2';
        set_state(rc, disc_step::levelling);
    }
}

static void step(program_state& s) {
    rc_state& rc = s.rc;
    uint32_t now = s.frame.now_ms;
    switch (static_cast<disc_step>(rc.disc_state)) {
    case disc_step::landing:
        if (rc.rc_back_ms != 0 && rc.rc_mode == '0') end_procedure(rc);
        break;
    case disc_step::levelling:
        if (rc.rc_back_ms != 0) {
            end_procedure(rc);
        } else if (ms_reached(now, rc.disc_deadline)) {
            rc.disc_mode = '1';
            rc.disc_deadline = ms_after(now, rc.disc_delay_s);
            set_state(rc, disc_step::holding);
        }
        break;
    case disc_step::holding:
        if (rc.rc_back_ms != 0) {
            end_procedure(rc);
        } else if (rc.rc_link < 0) {
            log_format(s, "DISC,LAND");
            land(rc);
        } else if (ms_reached(now, rc.disc_deadline)) {
            decide(s);
        }
        break;
    case disc_step::climb_start:  // still hovering in mode '1', now climbing
        if (rc.rc_back_ms != 0) {
            end_procedure(rc);
        } else {
            rc.disc_sticks[vertical] = climb_speed;
            rc.disc_deadline = now + climb_ms;
            set_state(rc, disc_step::climbing);
        }
        break;
    case disc_step::climbing:
        if (rc.rc_back_ms != 0) {
            end_procedure(rc);
        } else if (ms_reached(now, rc.disc_deadline)) {
            rc.disc_sticks[vertical] = 0.0f;
            rc.disc_mode = '3';  // the autopilot flies to the return point
            set_target(s, &rc.return_point.position);
            set_state(rc, disc_step::returning);
        }
        break;
    case disc_step::returning:
        // No time limit: a target the sequencer never took up keeps mode '3' hovering
        // until the pilot is back.
        if (rc.rc_back_ms != 0) {
            end_return(s);
        } else if (sequencer_holding(s.autopilot)) {
            rc.disc_mode = '1';
            rc.disc_sticks[vertical] = descent_speed;
            set_state(rc, disc_step::descending);
        }
        break;
    case disc_step::descending:
        if (rc.rc_back_ms != 0) {
            end_return(s);
        } else if (!(s.navdata.vehicle_altitude > descent_end_m)) {
            set_target(s, nullptr);
            rc.disc_sticks[vertical] = 0.0f;
            rc.disc_deadline = now + 1000;  // hold one second, then decide again
            set_state(rc, disc_step::holding);
        }
        break;
    default:  // the entry, and any value outside the procedure's states
        enter(s);
        break;
    }
}

#else  // tether

static void drop_target(program_state&) {}  // no autopilot

static void enter(program_state& s) {
    rc_state& rc = s.rc;
    rc.rc_back_ms = 0;
    rc.disc_sticks = {};
    if (!mode_in_flight(rc.disc_mode)) {
        land(rc);
        return;
    }
    rc.disc_mode = '1';  // hover with all values 0
    uint32_t now = s.frame.now_ms;
    if (rc.rc_link < 0)
        rc.disc_deadline = now + 1000;
    else if (rc.disc_delay_s >= 1)
        rc.disc_deadline = ms_after(now, rc.disc_delay_s);
    else
        rc.disc_deadline = now + 10000;
    set_state(rc, disc_step::hovering);
}

static void step(program_state& s) {
    rc_state& rc = s.rc;
    switch (static_cast<disc_step>(rc.disc_state)) {
    case disc_step::landing:
        if (rc.rc_back_ms != 0 && rc.rc_mode == '0') end_procedure(rc);
        break;
    case disc_step::hovering:
        if (rc.rc_back_ms != 0) {
            end_procedure(rc);
        } else if (ms_passed(s.frame.now_ms, rc.disc_deadline)) {
            log_format(s, "DISC,LAND");
            land(rc);
        }
        break;
    default:
        enter(s);
        break;
    }
}

#endif

void disconnection_land(program_state& s) {
    rc_state& rc = s.rc;
    if (!disconnection_active(rc)) start_disconnection_for_limit(s);
    drop_target(s);
    rc.rc_back_ms = 0;
    rc.disc_sticks = {};
    land(rc);
}

void disconnection_step(program_state& s) {
    step(s);
    if (!disconnection_active(s.rc)) log_format(s, "DISC,RECO,%c", s.rc.rc_mode);
}
