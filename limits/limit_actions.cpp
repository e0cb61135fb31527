// Limit events and actions, shared by the battery limit and the fence.
#include "limits/limit_actions.h"

#include <cstdarg>
#include <cstdio>

#include "base/timing.h"
#include "bridge/status_frame.h"
#include "log/log.h"
#include "rc/disconnection.h"

// The status frame shows a limit event as its own number.
static_assert(static_cast<int>(limit_event::battery_low) == static_cast<int>(status_event::battery_low) &&
              static_cast<int>(limit_event::battery_land) == static_cast<int>(status_event::battery_land) &&
              static_cast<int>(limit_event::fence_crossed) == static_cast<int>(status_event::fence_crossed) &&
              static_cast<int>(limit_event::fence_land) == static_cast<int>(status_event::fence_land));

void limit_report(limit_pass& p, limit_event event, const char* format, ...) {
    last_limit_event& last = p.limits.last;
    last.count++;
    last.event = event;
    last.at_ms = p.now_ms;
    va_list args;
    va_start(args, format);
    // Text longer than the 48-byte buffer is cut to 47 characters and a terminating null.
    vsnprintf(last.text.data(), last.text.size(), format, args);
    va_end(args);
    // The cast holds only while both enums share these numbers, which the static_assert above
    // enforces.
    status_event_raise(p.bridge, static_cast<status_event>(event));
}

failsafe_request limit_start_procedure(limit_pass& p, failsafe_reason reason) {
    if (disconnection_active(p.rc)) {
        log_format(p.log, "LIMT,ACT,BUSY");
        // The empty request changes nothing here, yet crossed() has already reported the event and
        // moved the fence to tripped.
        return {};
    }
    log_format(p.log, "LIMT,ACT,DISC");
    return failsafe_start(reason);
}

failsafe_request limit_land(limit_pass& p, failsafe_reason reason) {
    log_format(p.log, "LIMT,ACT,LAND");
    return failsafe_land_now(reason);
}

bool limit_held(uint32_t& since_ms, bool condition, uint32_t now_ms, uint32_t period_ms) {
    if (!condition) {
        // One pass without the condition restarts the wait: held from 5000, broken at 7900 and
        // held again from 8000, a 3000 ms period ends at 11000, not 8000.
        since_ms = 0;
        return false;
    }
    // Zero means not held, so a raw clock value of 0 could not serve as a stamp.
    if (since_ms == 0) since_ms = ms_stamp(now_ms);
    return ms_reached(now_ms, since_ms + period_ms);
}
