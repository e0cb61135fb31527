// Status frame: "$" + seven bytes as "%02X" + "*" + LF, least significant byte of the
// state word first, e.g. $D1040000490203* for state 0x4D1, battery 73, event 2, fix 3.
#include "bridge/status_frame.h"

#include "base/text_format.h"
#include "base/timing.h"
#include "bridge/bridge_state.h"
#include "bridge/line_framing.h"

static constexpr uint32_t status_period_ms = 500;

// Takes the event code once: the first event since the last frame is the one sent.
static unsigned take_event(bridge_state& bridge) {
    auto event = static_cast<unsigned>(bridge.pending_event);
    bridge.pending_event = status_event::none;
    return event & 0xffu;
}

void status_event_raise(bridge_state& bridge, status_event event) {
    if (bridge.pending_event == status_event::none) bridge.pending_event = event;
}

void status_frame_step(bridge_state& bridge, os_api& os, int tty_fd, uint32_t now_ms, const status_values& v) {
    if (bridge.rc_link != rc_link_state::up || !ms_reached(now_ms, bridge.status_next_ms)) return;
    bridge.status_next_ms = now_ms + status_period_ms;

    uint32_t word = v.state_word;
    unsigned battery = static_cast<unsigned>(v.battery) & 0xffu;
    unsigned event = take_event(bridge);
    unsigned fix = static_cast<unsigned>(v.fix_level) & 0xffu;
    char frame[status_frame_length + 1];
    text_format(frame, sizeof frame, "$%02X%02X%02X%02X%02X%02X%02X*\n", word & 0xffu, (word >> 8) & 0xffu,
             (word >> 16) & 0xffu, word >> 24, battery, event, fix);
    bridge_write(bridge, os, tty_fd, frame, status_frame_length);
}
