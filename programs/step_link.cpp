// The RC bridge link's loop steps: the terminal read with its lines handed on by their
// first byte, the link watchdog with the disconnection procedure it starts, and the
// status frame.
#include "programs/step_link.h"

#include "bridge/line_framing.h"
#include "bridge/link_watchdog.h"
#include "bridge/status_frame.h"
#include "programs/state.h"
#include "programs/step_rc.h"
#include "programs/step_rc_program.h"

// Each line is handled before the next one of the read is framed.
static void handle_line(void* context, char* line) {
    program_state& s = *static_cast<program_state*>(context);
    switch (line[0]) {
    case 'R':
        step_rx_line(s, line);
        break;
    case '$':
        gps_sentence(s, line);
        break;
    case 'B':
    case 'H':
    case 'M':
        log_line_as_received(s.log, line);
        break;
    default:
        break;
    }
}

void step_rc_receive(program_state& s) {
    bridge_receive(s.bridge, *s.os, s.log, s.frame.tty_fd, s.frame.now_ms, line_handler{handle_line, &s});
}

void step_link_watchdog(program_state& s) {
    failsafe_act(s, link_watchdog_step(s.bridge, s.at, s.log, *s.os, s.frame.tty_fd, s.navdata.vehicle_state,
                                       s.frame.now_ms));
}

void step_status_frame(program_state& s) {
    status_values v{s.navdata.vehicle_state, s.navdata.battery_level, gps_fix_level(s)};
    status_frame_step(s.bridge, *s.os, s.frame.tty_fd, s.frame.now_ms, v);
}
