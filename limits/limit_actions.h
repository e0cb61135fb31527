// What a limit does when it is reached: the event for the status frame and the ground
// station, and the request to the failsafe, each with its record.
#pragma once

#include "bridge/bridge_state.h"
#include "limits/limits.h"
#include "limits/limits_state.h"
#include "log/log_state.h"
#include "rc/rc_state.h"

// What a limit's check works on besides the limit itself: the last event, the status
// frame and the log that it reports to, and the procedure that it may start.
struct limit_pass {
    limits_state& limits;
    bridge_state& bridge;
    log_state& log;
    const rc_state& rc;
    uint32_t now_ms;
};

// Remembers the event as the last one and raises its status frame code; text is what
// the ground station is told, formatted into the event's own buffer.
void limit_report(limit_pass& p, limit_event event, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The failsafe, as after the D command ("LIMT,ACT,DISC"), or nothing while it runs
// already ("LIMT,ACT,BUSY"): it is left alone.
failsafe_request limit_start_procedure(limit_pass& p, failsafe_reason reason);
// Landing where it is, whatever the failsafe was doing ("LIMT,ACT,LAND").
failsafe_request limit_land(limit_pass& p, failsafe_reason reason);

// The same level for period_ms in a row: since is the stamp of the first pass in which
// condition held (0 while it does not). One reading is noise.
bool limit_held(uint32_t& since_ms, bool condition, uint32_t now_ms, uint32_t period_ms);

inline constexpr uint32_t limit_filter_ms = 3000;
