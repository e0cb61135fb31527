// The configuration step: the handshake reads the link watchdog and the navdata of the
// pass; when it finds the queue drained, the RC bridge's command C is answered in the
// same pass, before anything later could compose or write.
#include "programs/step_config.h"

#include "at/compose.h"
#include "at/config_handshake.h"
#include "bridge/line_framing.h"
#include "programs/state.h"
#include "rc/rx_commands.h"

// The queue has drained: tell the RC bridge that its configuration command is done.
static void report_rc_config_done(program_state& s) {
    if (!rc_config_take_done(s.rc)) return;
    compose_led(s.at, 1, led_frequency_5, 1);
    const char done = 0x01;
    bridge_write(s.bridge, *s.os, s.frame.tty_fd, &done, 1);
}

void config_step(program_state& s) {
    const handshake_inputs in{
        .now_ms = s.frame.now_ms,
        .link_checking = s.bridge.watchdog_state == watchdog_step::checking,
        .vehicle_state = s.navdata.vehicle_state,
        .navdata_flowing = s.navdata.navdata_count != 0,
        .control_port = s.net.firmware_control_port,
    };
    if (config_handshake_step(s.at, s.control, *s.os, s.frame.fds, s.log, in)) report_rc_config_done(s);
}
