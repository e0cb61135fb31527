// The disconnection procedure's steps in tether: it hovers (one second after a lost
// link, else for the configured delay) and then lands.
#include "rc/disconnection.h"

#include "programs/state.h"
#include "log/log.h"
#include "rc/disconnection_steps.h"
#include "base/timing.h"

void disc_drop_target(program_state&) {}  // no autopilot

static void enter(program_state& s) {
    rc_state& rc = s.rc;
    rc.rc_back_ms = 0;
    rc.disc_sticks = {};
    if (!mode_in_flight(rc.disc_mode)) {
        disc_land(rc);
        return;
    }
    rc.disc_mode = flight_mode::hover;  // hover with all values 0
    uint32_t now = s.frame.now_ms;
    if (s.bridge.rc_link < 0)
        rc.disc_deadline = now + 1000;
    else if (rc.disc_delay_s >= 1)
        rc.disc_deadline = disc_hold_end(now, rc.disc_delay_s);
    else
        rc.disc_deadline = now + 10000;
    disc_set_step(rc, disc_step::hovering);
}

void disc_program_step(program_state& s) {
    rc_state& rc = s.rc;
    switch (rc.disc_state) {
    case disc_step::landing:
        disc_landing_step(rc);
        break;
    case disc_step::hovering:
        if (rc.rc_back_ms != 0) {
            disc_end(rc);
        } else if (ms_passed(s.frame.now_ms, rc.disc_deadline)) {
            log_format(s.log, "DISC,LAND");
            disc_land(rc);
        }
        break;
    default:
        enter(s);
        break;
    }
}
