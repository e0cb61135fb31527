// The failsafe's step helpers that its common part and each program's steps share.
#include "rc/disconnection_steps.h"

#include <algorithm>

// Longer holds than this are cut to it: it keeps the deadline within the range of the
// wrap-safe comparison (2^31 ms), and is far beyond any battery.
static constexpr int longest_hold_s = 2000000;

int disc_hold_seconds(int seconds) { return std::clamp(seconds, 1, longest_hold_s); }

uint32_t disc_hold_end(uint32_t now_ms, int seconds) {
    return now_ms + 1000u * static_cast<uint32_t>(disc_hold_seconds(seconds));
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

void disc_take_over(rc_state& rc) {
    rc.rc_back_ms = 0;
    rc.disc_sticks = {};
}
