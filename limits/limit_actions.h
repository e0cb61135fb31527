// What a limit does when it is reached: the event for the status frame and the ground
// station, and the action on the disconnection procedure, each with its record.
#pragma once

#include "limits/limits_state.h"

struct program_state;

// Remembers the event as the last one and raises its status frame code; text is what
// the ground station is told, formatted into the event's own buffer.
void limit_report(program_state& s, limit_event event, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Starts the procedure of the D command ("LIMT,ACT,DISC"), or leaves the one already
// running alone ("LIMT,ACT,BUSY").
void limit_start_procedure(program_state& s);
// Lands where it is, whatever the procedure was doing ("LIMT,ACT,LAND").
void limit_land(program_state& s);

// The same level for period_ms in a row: since is the stamp of the first pass in which
// condition held (0 while it does not). One reading is noise.
bool limit_held(uint32_t& since_ms, bool condition, uint32_t now_ms, uint32_t period_ms);

inline constexpr uint32_t limit_filter_ms = 3000;
