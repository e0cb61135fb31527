// Status frame: "$" + seven bytes as "%02X" + "*" + LF, least significant byte of the
// state word first, e.g. $D1040000490203* for state 0x4D1, battery 73, event 2, fix 3.
#include "bridge/status_frame.h"

#include <cstdio>

#include "base/text_format.h"
#include "programs/state.h"
#include "bridge/line_framing.h"
#include "base/timing.h"

static constexpr uint32_t status_period_ms = 500;

// Takes the event code once: the first event since the last frame is the one sent.
static unsigned take_event(program_state& s) {
    auto event = static_cast<unsigned>(s.bridge.pending_event);
    s.bridge.pending_event = status_event::none;
    return event & 0xffu;
}

void status_event_raise(bridge_state& bridge, status_event event) {
    if (bridge.pending_event == status_event::none) bridge.pending_event = event;
}

static unsigned fix_level_byte(program_state& s) {
#if !PROGRAM_TETHER
    return static_cast<unsigned>(s.gps.fix_level) & 0xffu;
#else
    (void)s;
    return 0;
#endif
}

void status_frame_step(program_state& s) {
    bridge_state& bridge = s.bridge;
    if (bridge.rc_link <= 0 || !ms_reached(s.frame.now_ms, bridge.status_next_ms)) return;
    bridge.status_next_ms = s.frame.now_ms + status_period_ms;

    uint32_t word = s.navdata.vehicle_state;
    unsigned battery = static_cast<unsigned>(s.navdata.battery_level) & 0xffu;
    unsigned event = take_event(s);
    unsigned fix = fix_level_byte(s);
    char frame[status_frame_length + 1];
    text_format(frame, sizeof frame, "$%02X%02X%02X%02X%02X%02X%02X*\n", word & 0xffu, (word >> 8) & 0xffu,
             (word >> 16) & 0xffu, word >> 24, battery, event, fix);
    bridge_write(s, frame, status_frame_length);
}
