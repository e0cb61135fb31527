// The disconnection procedure's common part: its start, its landing and the record of
// the pilot's return after each program's own steps (rc/disconnection_pilot.cpp,
// rc/disconnection_tether.cpp).
#include "rc/disconnection.h"

#include <algorithm>

#include "base/timing.h"
#include "log/log.h"
#include "rc/disconnection_steps.h"

// Longer holds than this are cut to it: it keeps the deadline within the range of the
// wrap-safe comparison (2^31 ms), and is far beyond any battery.
static constexpr int longest_hold_s = 2000000;

uint32_t disc_hold_end(uint32_t now_ms, int seconds) {
    return now_ms + 1000u * static_cast<uint32_t>(std::clamp(seconds, 1, longest_hold_s));
}

void start_disconnection(rc_state& rc, log_state& log, uint32_t now_ms) {
    rc.disc_started_ms = ms_stamp(now_ms);
    rc.disc_mode = rc.rc_mode;
    rc.disc_sticks = rc.rc_sticks;  // sent at most once, until the entry step clears them
    disc_set_step(rc, disc_step::entry);
    rc.disc_hold_mode = flight_mode::none;
    if (rc.disc_mode != flight_mode::none)
        log_format(log, "DISC,ALRM,%c", mode_char(rc.disc_mode));
    else
        log_format(log, "DISC,ALRM,");  // no mode line has come yet
}

void start_disconnection_for_limit(rc_state& rc, log_state& log, uint32_t now_ms) {
    start_disconnection(rc, log, now_ms);
    rc.disc_hold_mode = rc.rc_mode;
}

void disc_set_step(rc_state& rc, disc_step step) { rc.disc_state = step; }

void disc_land(rc_state& rc) {
    rc.disc_mode = flight_mode::land;
    disc_set_step(rc, disc_step::landing);
}

void disc_end(rc_state& rc) { rc.disc_started_ms = 0; }

void disc_landing_step(rc_state& rc) {
    if (rc.rc_back_ms != 0 && rc.rc_mode == flight_mode::land) disc_end(rc);
}

void disconnection_land(rc_state& rc, log_state& log, uint32_t now_ms) {
    if (!disconnection_active(rc)) start_disconnection_for_limit(rc, log, now_ms);
    rc.rc_back_ms = 0;
    rc.disc_sticks = {};
    disc_land(rc);
}

void disconnection_log_return(const rc_state& rc, log_state& log) {
    if (!disconnection_active(rc)) log_format(log, "DISC,RECO,%c", mode_char(rc.rc_mode));
}
