// The status frame to the RC bridge: the vehicle's state word, battery, an event code
// and the fix level, every 500 ms while the link is up.
#pragma once

struct program_state;
struct rc_state;

inline constexpr int status_frame_length = 17;  // "$", 14 hex digits, "*", LF

void status_frame_step(program_state& s);
// Sets the event code of the next frame unless an earlier event already waits for it.
void status_event_raise(rc_state& rc, int code);
