// The status frame to the RC bridge: the vehicle's state word, battery, an event code
// and the fix level, every 500 ms while the link is up.
#pragma once

#include <cstdint>

struct bridge_state;
struct os_api;

inline constexpr int status_frame_length = 17;  // "$", 14 hex digits, "*", LF

// What the frame reports of the vehicle: navdata's state word and battery, and the GPS
// fix level (0 in a program without GPS).
struct status_values {
    uint32_t state_word;
    int battery;
    int fix_level;
};

void status_frame_step(bridge_state& bridge, os_api& os, int tty_fd, uint32_t now_ms, const status_values& v);
enum class status_event : int;
// Sets the event code of the next frame unless an earlier event already waits for it.
// Every event of the status frame is raised here.
void status_event_raise(bridge_state& bridge, status_event event);
