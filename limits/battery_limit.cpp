// The low-battery limit: while flying, the level at the limit or below for 3 s starts
// the D command's procedure (pilot with a fix: hold, then return; otherwise hold, then
// land); 10 points lower it lands where it is. Each level fires once per flight; the
// pilot taking control back after the first does not disarm the second.
#include "limits/limits.h"

#include "programs/state.h"
#include "limits/limit_actions.h"
#include "log/log.h"

static constexpr int land_below_limit = 10;

static void battery_low(program_state& s, int level) {
    log_format(s.log, "LIMT,BATT,%d", level);
    limit_report(s, limit_event::battery_low, "battery low %d%%", level);
    limit_start_procedure(s);
}

static void battery_land(program_state& s, int level) {
    log_format(s.log, "LIMT,BLND,%d", level);
    limit_report(s, limit_event::battery_land, "battery %d%%, landing", level);
    limit_land(s);
}

void battery_limit_step(program_state& s) {
    battery_limit_state& b = s.limits.battery;
    if (b.phase == battery_phase::off) return;
    if (!s.navdata.airborne) {
        b = {b.limit, battery_phase::ground, 0, 0};  // the next flight starts afresh
        return;
    }
    int level = s.navdata.battery_level;
    uint32_t now = s.frame.now_ms;
    bool low = limit_held(b.low_since_ms, level <= b.limit, now, limit_filter_ms);
    bool land = limit_held(b.land_since_ms, level <= b.limit - land_below_limit, now, limit_filter_ms);
    switch (b.phase) {
    case battery_phase::ground:
        b.phase = battery_phase::watching;  // flying from this pass on
        [[fallthrough]];
    case battery_phase::watching:
        if (land) {
            battery_land(s, level);
            b.phase = battery_phase::spent;
        } else if (low) {
            battery_low(s, level);
            b.phase = battery_phase::low;
        }
        break;
    case battery_phase::low:
        if (land) {
            battery_land(s, level);
            b.phase = battery_phase::spent;
        }
        break;
    case battery_phase::spent:
    case battery_phase::off:
        break;
    }
}
