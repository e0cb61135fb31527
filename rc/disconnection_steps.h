// What the failsafe's common part and each program's steps share (rc/disconnection.cpp,
// rc/rc_pilot.cpp, rc/rc_tether.cpp): the steps' helpers, below both.
#pragma once

#include <cstdint>

#include "rc/rc_state.h"

// now_ms plus the hold of the given seconds, at least one, cut to the longest hold.
uint32_t disc_hold_end(uint32_t now_ms, int seconds);
// The hold's length for the bridge's hold time (command C): at least a second.
int disc_hold_seconds(int seconds);
void disc_set_step(rc_state& rc, disc_step step);
// To land: mode '0', the landing step.
void disc_land(rc_state& rc);
// The pilot's last mode line and sticks are forgotten: the failsafe flies from here.
void disc_take_over(rc_state& rc);
// To end the procedure: the pilot has control again.
void disc_end(rc_state& rc);
// The landing step: it ends once the pilot is back with mode '0'.
void disc_landing_step(rc_state& rc);
