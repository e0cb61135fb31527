// tether's side of the RC commands (rc/rc_variant.h): the failsafe's steps, and the
// recording's command.
#include "rc/rc_variant.h"

#include <cstdio>

#include "base/timing.h"
#include "log/log.h"
#include "rc/disconnection_steps.h"

// --- The disconnection procedure's steps in tether: it hovers (one second after a lost
// link, else for the configured delay) and then lands.

static void enter(rc_state& rc, uint32_t now, bool link_lost) {
    disc_take_over(rc);
    if (!mode_in_flight(rc.disc_mode)) {
        disc_land(rc);
        return;
    }
    rc.disc_mode = flight_mode::hover;  // hover with all values 0
    if (link_lost)
        rc.disc_deadline = now + 1000;
    else if (rc.disc_delay_s >= 1)
        rc.disc_deadline = disc_hold_end(now, rc.disc_delay_s);
    else
        rc.disc_deadline = now + 10000;
    disc_set_step(rc, disc_step::hovering);
}

void disc_tether_step(rc_state& rc, log_state& log, uint32_t now_ms, bool link_lost) {
    switch (rc.disc_state) {
    case disc_step::landing:
        disc_landing_step(rc);
        break;
    case disc_step::hovering:
        if (rc.rc_back_ms != 0) {
            disc_end(rc);
        } else if (ms_passed(now_ms, rc.disc_deadline)) {
            log_format(log, "DISC,LAND");
            disc_land(rc);
        }
        break;
    default:
        enter(rc, now_ms, link_lost);
        break;
    }
}

// --- tether's recorder names the file itself: the command carries no name.

void recording_on_value(os_api&, char* out, size_t size) { snprintf(out, size, "1"); }
