// The link watchdog's state machine, stepped once per loop pass.
#include "bridge/link_watchdog.h"

#include "at/at_state.h"
#include "at/compose.h"
#include "at/config_handshake.h"
#include "base/timing.h"
#include "bridge/bridge_state.h"
#include "bridge/line_framing.h"
#include "log/log.h"

namespace {

// What a pass of the watchdog works with besides its own state.
struct watchdog_pass {
    at_state& at;
    log_state& log;
    os_api& os;
    int tty_fd;
    uint32_t vehicle_state;
    uint32_t now_ms;
};

// The flight firmware reports its watchdog condition when our commands stopped: answer,
// number the commands afresh and restart the configuration handshake.
void reset_firmware_watchdog(bridge_state& bridge, watchdog_pass& p) {
    log_format(p.log, "CWDG,RESET");
    compose_command(p.at, "COMWDG=", command_room::piloting);
    compose_restart_numbering(p.at);
    config_handshake_restart(p.at);
    shared_deadline_set(p.at, p.now_ms + 300);
    bridge.watchdog_state = watchdog_step::after_reset;
}

void call_bridge(bridge_state& bridge, watchdog_pass& p) {
    const char start = 0x02;
    bridge_write(bridge, p.os, p.tty_fd, &start, 1);
    log_format(p.log, "C_SC");
    shared_deadline_set(p.at, p.now_ms + 100);
    bridge.watchdog_state = watchdog_step::after_start_byte;
}

void declare_link_lost(bridge_state& bridge, log_state& log) {
    bridge.rc_link = rc_link_state::lost;
    log_format(log, "LINK,-1");
}

// Returns true when it declared the link lost.
bool check(bridge_state& bridge, watchdog_pass& p) {
    if (p.vehicle_state & firmware_watchdog_bit) {
        reset_firmware_watchdog(bridge, p);
    } else if (bridge.rc_link == rc_link_state::lost) {
        // lost for good; only the firmware's watchdog is still answered
    } else if (bridge.bridge_hung_up) {
        declare_link_lost(bridge, p.log);  // a hung-up bridge is gone at once, heard before or not
        return true;
    } else if (bridge.rc_last_ms == 0) {
        call_bridge(bridge, p);
    } else if (ms_passed(p.now_ms, bridge.rc_last_ms + rc_silence_limit_ms)) {  // a stamp of 1 taken at 0 is no silence
        declare_link_lost(bridge, p.log);
        return true;
    }
    return false;
}

}  // namespace

// True when this pass declared the link lost.
static bool watchdog_pass_step(bridge_state& bridge, watchdog_pass& p) {
    uint32_t vehicle_state = p.vehicle_state;
    uint32_t now_ms = p.now_ms;
    at_state& at = p.at;
    switch (bridge.watchdog_state) {
    case watchdog_step::after_reset:
        if (!(vehicle_state & firmware_watchdog_bit) || ms_reached(now_ms, at.shared_deadline)) {
            config_handshake_restart(at);
            bridge.watchdog_state = watchdog_step::checking;
        }
        return false;
    case watchdog_step::after_start_byte:
        if (bridge.rc_last_ms != 0 || ms_passed(now_ms, at.shared_deadline))
            bridge.watchdog_state = watchdog_step::back_to_checking;
        return false;
    case watchdog_step::back_to_checking:
        bridge.watchdog_state = watchdog_step::checking;
        return check(bridge, p);  // goes on checking in the same pass
    default:
        bridge.watchdog_state = watchdog_step::checking;
        return check(bridge, p);
    }
}

failsafe_request link_watchdog_step(bridge_state& bridge, at_state& at, log_state& log, os_api& os, int tty_fd,
                                    uint32_t vehicle_state, uint32_t now_ms) {
    watchdog_pass p{at, log, os, tty_fd, vehicle_state, now_ms};
    if (!watchdog_pass_step(bridge, p)) return {};
    return failsafe_start(failsafe_reason::link_lost);
}
