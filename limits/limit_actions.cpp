// Limit events and actions, shared by the battery limit and the fence.
#include "limits/limit_actions.h"

#include <cstdarg>
#include <cstdio>

#include "log/log.h"
#include "rc/disconnection.h"
#include "bridge/status_frame.h"
#include "base/timing.h"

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
    vsnprintf(last.text.data(), last.text.size(), format, args);
    va_end(args);
    status_event_raise(p.bridge, static_cast<status_event>(event));
}

limit_action limit_start_procedure(limit_pass& p) {
    if (disconnection_active(p.rc)) {
        log_format(p.log, "LIMT,ACT,BUSY");
        return limit_action::none;
    }
    log_format(p.log, "LIMT,ACT,DISC");
    return limit_action::start_procedure;
}

limit_action limit_land(limit_pass& p) {
    log_format(p.log, "LIMT,ACT,LAND");
    return limit_action::land;
}

bool limit_held(uint32_t& since_ms, bool condition, uint32_t now_ms, uint32_t period_ms) {
    if (!condition) {
        since_ms = 0;
        return false;
    }
    if (since_ms == 0) since_ms = ms_stamp(now_ms);
    return ms_reached(now_ms, since_ms + period_ms);
}
