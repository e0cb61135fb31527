// The RC commands' loop steps: an RX line with what pilot's autopilot does after it,
// the piloting output with pilot's steering in mode '3', and the disconnection
// procedure's pass and the askers' requests with what they ask of the autopilot.
#include "programs/step_rc.h"

#include "programs/state.h"
#include "programs/step_rc_program.h"
#include "rc/disconnection.h"
#include "rc/piloting.h"
#include "rc/rx_line.h"

void step_rx_line(program_state& s, char* line) {
    rx_inputs in{s.frame.now_ms, s.frame.fw2 != 0, s.navdata.storage_ready};
    rx_followup next = rx_line(s.rc, s.at, s.log, *s.os, in, line);
    if (next != rx_followup::none) rx_autopilot_followup(s, next);
}

void step_piloting(program_state& s) {
    if (stop_hovering(s.frame.stop)) {
        step_hover(s);
        return;
    }
    stick_source source = piloting_source(s.rc);
    if (piloting_steered(s.rc, source)) autopilot_sticks(s, source);
    piloting_output(s.rc, s.at, s.log, s.navdata.vehicle_state, s.frame.fw2 != 0, source);
}

// Flag 0 and all values 0: the firmware holds its place.
void step_hover(program_state& s) {
    piloting_output(s.rc, s.at, s.log, s.navdata.vehicle_state, s.frame.fw2 != 0,
                    stick_source{flight_mode::hover, {}});
    stop_hover_sent(s.frame.stop, s.frame.now_ms);
}

void step_disconnection(program_state& s) {
    disconnection_program_step(s);
    disconnection_log_return(s.rc, s.log);
}

void failsafe_act(program_state& s, failsafe_request request) {
    if (failsafe_take(s.rc, s.log, s.frame.now_ms, request)) autopilot_drop_target(s);
}
