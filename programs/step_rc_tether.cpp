// tether's part of the RC steps: no GPS and no autopilot.
#include "programs/step_rc_program.h"

#include "bridge/line_framing.h"
#include "programs/state.h"
#include "rc/disconnection_tether.h"

void gps_sentence(program_state& s, char* line) { log_line_as_received(s.log, line); }

int gps_fix_level(const program_state&) { return 0; }

void rx_autopilot_followup(program_state&, rx_followup) {}

void autopilot_sticks(program_state&, stick_source&) {}  // mode '3' flies as '2'

void disconnection_program_step(program_state& s) {
    disc_tether_step(s.rc, s.log, s.frame.now_ms, s.bridge.rc_link);
}

void autopilot_drop_target(program_state&) {}
