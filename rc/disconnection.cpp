// The failsafe's common part: its start, the askers' requests and the record of the
// pilot's return after each program's own steps (rc/rc_pilot.cpp,
// rc/rc_tether.cpp).
#include "rc/disconnection.h"

#include "base/timing.h"
#include "log/log.h"
#include "rc/disconnection_steps.h"

void start_disconnection(rc_state& rc, log_state& log, uint32_t now_ms, failsafe_reason reason) {
    rc.disc_started_ms = ms_stamp(now_ms);
    rc.disc_reason = reason;
    rc.disc_mode = rc.rc_mode;
    rc.disc_sticks = rc.rc_sticks;  // sent at most once, until the entry step clears them
    disc_set_step(rc, disc_step::entry);
    rc.disc_hold_mode = failsafe_reason_outside_bridge(reason) ? rc.rc_mode : flight_mode::none;
    if (rc.disc_mode != flight_mode::none)
        log_format(log, "DISC,ALRM,%c", mode_char(rc.disc_mode));
    else
        log_format(log, "DISC,ALRM,");  // no mode line has come yet
}

// Lands where the vehicle is, starting the failsafe for it when it does not run; true
// when the autopilot is to let go of its target.
static bool land_now(rc_state& rc, log_state& log, uint32_t now_ms, failsafe_reason reason) {
    if (!disconnection_active(rc)) start_disconnection(rc, log, now_ms, reason);
    rc.disc_reason = reason;
    bool station = reason == failsafe_reason::ground_station_land;
    if (station && rc.disc_state == disc_step::landing) return false;  // a station's LAND is not repeated
    disc_take_over(rc);
    if (station) log_format(log, "DISC,LAND,GCS");
    disc_land(rc);
    return true;
}

bool failsafe_take(rc_state& rc, log_state& log, uint32_t now_ms, failsafe_request request) {
    switch (request.ask) {
    case failsafe_ask::start:
        if (!disconnection_active(rc)) start_disconnection(rc, log, now_ms, request.reason);
        return false;
    case failsafe_ask::land_now:
        return land_now(rc, log, now_ms, request.reason);
    case failsafe_ask::none:
        break;
    }
    return false;
}

void disconnection_log_return(const rc_state& rc, log_state& log) {
    if (!disconnection_active(rc)) log_format(log, "DISC,RECO,%c", mode_char(rc.rc_mode));
}
