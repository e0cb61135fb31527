// The low-battery limit: while flying, the level at the limit or below for 3 s starts
// the D command's procedure (pilot with a fix: hold, then return; otherwise hold, then
// land); 10 points lower it lands where it is. Each level fires once per flight; the
// pilot taking control back after the first does not disarm the second.
#include "limits/limits.h"

#include "limits/limit_actions.h"
#include "log/log.h"

static constexpr int land_below_limit = 10;

static failsafe_request battery_low(limit_pass& p, int level) {
    log_format(p.log, "LIMT,BATT,%d", level);
    limit_report(p, limit_event::battery_low, "battery low %d%%", level);
    return limit_start_procedure(p, failsafe_reason::battery);
}

static failsafe_request battery_land(limit_pass& p, int level) {
    log_format(p.log, "LIMT,BLND,%d", level);
    limit_report(p, limit_event::battery_land, "battery %d%%, landing", level);
    return limit_land(p, failsafe_reason::battery);
}

failsafe_request battery_limit_check(limits_state& limits, bridge_state& bridge, log_state& log, const rc_state& rc,
                                 const vehicle_reading& vehicle) {
    battery_limit_state& b = limits.battery;
    if (b.phase == battery_phase::off) return {};
    if (!vehicle.airborne) {
        b = {b.limit, battery_phase::ground, 0, 0};  // the next flight starts afresh
        return {};
    }
    int level = vehicle.battery_level;
    uint32_t now = vehicle.now_ms;
    limit_pass p{limits, bridge, log, rc, now};
    failsafe_request action;
    bool low = limit_held(b.low_since_ms, level <= b.limit, now, limit_filter_ms);
    bool land = limit_held(b.land_since_ms, level <= b.limit - land_below_limit, now, limit_filter_ms);
    switch (b.phase) {
    case battery_phase::ground:
        b.phase = battery_phase::watching;  // flying from this pass on
        [[fallthrough]];
    case battery_phase::watching:
        if (land) {
            action = battery_land(p, level);
            b.phase = battery_phase::spent;
        } else if (low) {
            action = battery_low(p, level);
            b.phase = battery_phase::low;
        }
        break;
    case battery_phase::low:
        if (land) {
            action = battery_land(p, level);
            b.phase = battery_phase::spent;
        }
        break;
    case battery_phase::spent:
    case battery_phase::off:
        break;
    }
    return action;
}
