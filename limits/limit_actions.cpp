// Limit events and actions, shared by the battery limit and the fence.
#include "limits/limit_actions.h"

#include <cstdarg>
#include <cstdio>

#include "programs/state.h"
#include "programs/step_rc.h"
#include "log/log.h"
#include "rc/disconnection.h"
#include "bridge/status_frame.h"
#include "base/timing.h"

// The status frame shows a limit event as its own number.
static_assert(static_cast<int>(limit_event::battery_low) == static_cast<int>(status_event::battery_low) &&
              static_cast<int>(limit_event::battery_land) == static_cast<int>(status_event::battery_land) &&
              static_cast<int>(limit_event::fence_crossed) == static_cast<int>(status_event::fence_crossed) &&
              static_cast<int>(limit_event::fence_land) == static_cast<int>(status_event::fence_land));

void limit_report(program_state& s, limit_event event, const char* format, ...) {
    last_limit_event& last = s.limits.last;
    last.count++;
    last.event = event;
    last.at_ms = s.frame.now_ms;
    va_list args;
    va_start(args, format);
    // A text longer than the 48-byte buffer is cut to 47 characters and still ends in a null.
    vsnprintf(last.text.data(), last.text.size(), format, args);
    va_end(args);
    // The cast relies on the static_assert above; a new limit event needs its own pair there.
    status_event_raise(s.bridge, static_cast<status_event>(event));
}

void limit_start_procedure(program_state& s) {
    // limit_land has no such check, so a landing is ordered even while a procedure runs.
    if (disconnection_active(s.rc)) {
        log_format(s.log, "LIMT,ACT,BUSY");
        return;
    }
    log_format(s.log, "LIMT,ACT,DISC");
    start_disconnection_for_limit(s.rc, s.log, s.frame.now_ms);
}

void limit_land(program_state& s) {
    log_format(s.log, "LIMT,ACT,LAND");
    step_disconnection_land(s);
}

// With a period of 3000, a condition true from 10000 on is reported from 13000, and in every later
// pass until it fails; callers keep a phase to act once.
bool limit_held(uint32_t& since_ms, bool condition, uint32_t now_ms, uint32_t period_ms) {
    if (!condition) {
        since_ms = 0;
        return false;
    }
    // Stamped only when unset, since a new stamp in each pass would keep moving the deadline
    // ahead.
    if (since_ms == 0) since_ms = ms_stamp(now_ms);
    return ms_reached(now_ms, since_ms + period_ms);
}
