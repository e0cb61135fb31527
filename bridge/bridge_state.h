// The RC bridge link's part of the state record: the line framing of the terminal, the
// status frame and its pending event, and the link watchdog.
#pragma once

#include <cstdint>

// The event code of the status frame (byte 5), sent once: the first event raised
// since the last frame is the one sent (status_event_raise in bridge/status_frame.h).
enum class status_event : int {
    none = 0,
    position_data = 1,  // position data became present for the first time, or a waypoint was stored
    first_fix = 2,      // a GPS source reached its first good fix
    arriving = 3,       // the line-tracking sequencer reached its arriving state
    battery_low = 4,    // the limits' events, numbered as limit_event numbers them
    battery_land = 5,
    fence_crossed = 6,
    fence_land = 7,
};

// The link watchdog's states (bridge/link_watchdog.cpp).
enum class watchdog_step : int {
    checking = 0,
    after_reset = 1,       // COMWDG sent: 300 ms for the condition to clear
    after_start_byte = 2,  // 0x02 sent: about 100 ms for the bridge to answer
    back_to_checking = 3,
};

// The RC bridge's link, valued as the LINK records print it.
enum class rc_link_state : int {
    never_heard = 0,
    up = 1,     // heard, and never silent too long
    lost = -1,  // silent for more than a second, or hung up: for the rest of the run
};

struct bridge_state {
    // Line framing and status frame.
    uint32_t rc_last_ms;      // now_ms of the last accepted read; 0 = the bridge never spoke
    rc_link_state rc_link;    // lost for the rest of the run once lost
    bool bridge_hung_up;      // the terminal read end of file or failed: never read or written again
    uint32_t status_next_ms;  // the next status frame is due from here on
    status_event pending_event;  // for the next status frame, none when none

    // Link watchdog.
    watchdog_step watchdog_state;    // Its waits run on the configuration handshake's deadline (at_state::shared_deadline).
};
