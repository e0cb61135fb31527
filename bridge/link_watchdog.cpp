// The link watchdog's state machine, stepped once per loop pass.
#include "bridge/link_watchdog.h"

#include "at/compose.h"
#include "at/config_handshake.h"
#include "programs/state.h"
#include "log/log.h"
#include "rc/disconnection.h"
#include "bridge/line_framing.h"
#include "base/timing.h"

// The flight firmware reports its watchdog condition when our commands stopped: answer,
// number the commands afresh and restart the configuration handshake.
static void reset_firmware_watchdog(program_state& s) {
    log_format(s.log, "CWDG,RESET");
    compose_command(s.at, "COMWDG=", command_room::piloting);
    compose_restart_numbering(s.at);
    config_handshake_restart(s.at);
    shared_deadline_set(s.at, s.frame.now_ms + 300);
    s.bridge.watchdog_state = watchdog_step::after_reset;
}

static void call_bridge(program_state& s) {
    const char start = 0x02;
    bridge_write(s, &start, 1);
    log_format(s.log, "C_SC");
    shared_deadline_set(s.at, s.frame.now_ms + 100);
    s.bridge.watchdog_state = watchdog_step::after_start_byte;
}

static void declare_link_lost(program_state& s) {
    s.bridge.rc_link = -1;
    log_format(s.log, "LINK,-1");
    if (!disconnection_active(s.rc)) start_disconnection(s);
}

static void check(program_state& s) {
    bridge_state& bridge = s.bridge;
    if (s.navdata.vehicle_state & firmware_watchdog_bit) {
        reset_firmware_watchdog(s);
    } else if (bridge.rc_link < 0) {
        // lost for good; only the firmware's watchdog is still answered
    } else if (bridge.bridge_hung_up) {
        declare_link_lost(s);  // a hung-up bridge is gone at once, heard before or not
    } else if (bridge.rc_last_ms == 0) {
        call_bridge(s);
    } else if (ms_passed(s.frame.now_ms, bridge.rc_last_ms + rc_silence_limit_ms)) {  // a stamp of 1 taken at 0 is no silence
        declare_link_lost(s);
    }
}

void link_watchdog_step(program_state& s) {
    bridge_state& bridge = s.bridge;
    uint32_t now = s.frame.now_ms;
    switch (bridge.watchdog_state) {
    case watchdog_step::after_reset:
        if (!(s.navdata.vehicle_state & firmware_watchdog_bit) || ms_reached(now, s.at.shared_deadline)) {
            config_handshake_restart(s.at);
            bridge.watchdog_state = watchdog_step::checking;
        }
        break;
    case watchdog_step::after_start_byte:
        if (bridge.rc_last_ms != 0 || ms_passed(now, s.at.shared_deadline))
            bridge.watchdog_state = watchdog_step::back_to_checking;
        break;
    case watchdog_step::back_to_checking:
        bridge.watchdog_state = watchdog_step::checking;
        check(s);  // goes on checking in the same pass
        break;
    default:
        bridge.watchdog_state = watchdog_step::checking;
        check(s);
        break;
    }
}
