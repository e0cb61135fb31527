// The low-battery limit: while flying, most readings of the last 3 s at the limit or
// below start the D command's procedure (pilot with a fix: hold, then return; otherwise
// hold, then land); 10 points lower it lands where it is. Each level fires once per
// flight; the pilot taking control back after the first does not disarm the second.
#include "limits/limits.h"

#include "base/timing.h"
#include "limits/limit_actions.h"
#include "log/log.h"

static constexpr int land_below_limit = 10;

// Takes this pass's reading into its slot; the slots of the passes skipped since the
// last reading are emptied.
static void take_reading(battery_window& w, uint32_t now_ms, uint8_t bits) {
    uint32_t slot = now_ms / battery_slot_ms;
    if (w.since_ms == 0) {
        w.slots = {};
        w.since_ms = ms_stamp(now_ms);
    } else {
        uint32_t gap = slot - w.last_slot;
        for (uint32_t k = 1; k <= gap && k <= battery_slots; k++) w.slots[(w.last_slot + k) % battery_slots] = 0;
    }
    w.last_slot = slot;
    w.slots[slot % battery_slots] = static_cast<uint8_t>(slot_read | bits);
}

// A level is reached once 3 s of readings were taken this flight and most of those of
// the last 3 s are at or below it: one high reading does not put it off, one low
// reading does not bring it on.
static bool level_reached(const battery_window& w, uint32_t now_ms, uint8_t bit) {
    if (!ms_reached(now_ms, w.since_ms + limit_filter_ms)) return false;
    int read = 0;
    int below = 0;
    for (uint8_t slot : w.slots) {
        read += (slot & slot_read) != 0;
        below += (slot & bit) != 0;
    }
    return 2 * below > read;
}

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
        b = {b.limit, battery_phase::ground, {}};  // the next flight starts afresh
        return {};
    }
    int level = vehicle.battery_level;
    uint32_t now = vehicle.now_ms;
    limit_pass p{limits, bridge, log, rc, now};
    failsafe_request action;
    take_reading(b.window, now, static_cast<uint8_t>((level <= b.limit ? slot_low : 0) |
                                                     (level <= b.limit - land_below_limit ? slot_landing : 0)));
    // The record gives this pass's level, so the pass that fires reads at or below it too.
    bool low = level <= b.limit && level_reached(b.window, now, slot_low);
    bool land = level <= b.limit - land_below_limit && level_reached(b.window, now, slot_landing);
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
