// The status frame to the RC bridge: the vehicle's state word, battery, an event code
// and the fix level, every 500 ms while the link is up.
#pragma once

struct program_state;
struct bridge_state;

inline constexpr int status_frame_length = 17;  // "$", 14 hex digits, "*", LF

void status_frame_step(program_state& s);
enum class status_event : int;
// Sets the event code of the next frame unless an earlier event already waits for it.
// Every event of the status frame is raised here.
void status_event_raise(bridge_state& bridge, status_event event);
